#pragma once
// What a greeting may change in the window, read in one go, and a way to
// hand the window a datagram as the read event gets it.

#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string_view>

#include "UnitMacSetUpdate.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QColor& colour, std::ostream* os) { *os << colour.name().toStdString(); }

struct GreetingState {
  QString ip;       // EditIP
  QString ipInUse;  // Label8
  QString mac2, mac3, mac4;
  QStringList log;
  QStringList bridges;
  int bridgeChoice = -1;
  TColor lampColour = clBtnFace;
  int lampTicks = 0;
  // The reply path's traces: a greeting that falls through must leave none.
  AckValues lastAck;
  int ackCount = 0;
  bool ackShown = false;
  QStringList memo;
};

inline GreetingState StateOf(const TFormMacSet& form) {
  const auto& ui = form.ui;
  return {ui.EditIP->Text(),
          ui.Label8->Caption(),
          ui.Edit2->Text(),
          ui.Edit3->Text(),
          ui.Edit4->Text(),
          ui.ListBox2->Items().Lines(),
          ui.ComboBox1->Items().Lines(),
          ui.ComboBox1->ItemIndex(),
          ui.Panel1->Color(),
          form.Timer1->Tag,
          LastAck,
          ui.Label10->Tag,
          ui.Label10->Visible(),
          ui.Memo1->Lines().Lines()};
}

inline void ExpectState(const GreetingState& actual, const GreetingState& expected) {
  EXPECT_EQ(actual.ip, expected.ip) << "EditIP";
  EXPECT_EQ(actual.ipInUse, expected.ipInUse) << "Label8";
  EXPECT_EQ(actual.mac2, expected.mac2) << "Edit2";
  EXPECT_EQ(actual.mac3, expected.mac3) << "Edit3";
  EXPECT_EQ(actual.mac4, expected.mac4) << "Edit4";
  EXPECT_EQ(actual.log, expected.log) << "ListBox2";
  EXPECT_EQ(actual.bridges, expected.bridges) << "ComboBox1";
  EXPECT_EQ(actual.bridgeChoice, expected.bridgeChoice) << "ComboBox1 choice";
  EXPECT_EQ(actual.lampColour, expected.lampColour) << "Panel1";
  EXPECT_EQ(actual.lampTicks, expected.lampTicks) << "Timer1 Tag";
  EXPECT_TRUE(actual.lastAck == expected.lastAck) << "LastAck";
  EXPECT_EQ(actual.ackCount, expected.ackCount) << "Label10 Tag";
  EXPECT_EQ(actual.ackShown, expected.ackShown) << "Label10";
  EXPECT_EQ(actual.memo, expected.memo) << "Memo1";
}

// Hands the bytes to the read event as the UDP server would.
inline void Receive(TFormMacSet& form, std::string_view datagram, const QString& sender) {
  form.IdUDPServer1UDPRead(TIdBytes(datagram.begin(), datagram.end()), sender);
}
