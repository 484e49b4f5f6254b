// The device's address: IP field, MAC fields, bridge list, bootloader wait.
#include "SysUtils.h"
#include "UnitMacSetUpdate.h"

QString TFormMacSet::TargetMacText() const {
  return ui.Label1->Caption() + ui.Edit2->Text() + QLatin1Char(':') + ui.Edit3->Text() +
         QLatin1Char(':') + ui.Edit4->Text();
}

void TFormMacSet::Edit2Change(QObject* Sender) {
  const auto* field = static_cast<TEdit*>(Sender);
  // The forms are told apart by length, so the upper case must keep it.
  ParseMacText(UpperCaseKeepingLength(field->Text()));
  const bool complete =
      ui.Edit2->Text().size() == 2 && ui.Edit3->Text().size() == 2 && ui.Edit4->Text().size() == 2;
  ui.Label11->SetVisible(!complete);
}

void TFormMacSet::ParseMacText(const QString& text) {
  const auto colonAt = [&text](qsizetype position) { return text[position - 1] == u':'; };
  if (text.size() == static_cast<qsizetype>(kMacTextLength)) {
    if (!colonAt(3) || !colonAt(6) || !colonAt(9) || !colonAt(12) || !colonAt(15) ||
        !text.startsWith(QLatin1StringView(kMacPrefix))) {
      return;
    }
    ui.Edit2->SetText(text.mid(9, 2));
    ui.Edit3->SetText(text.mid(12, 2));
    ui.Edit4->SetText(text.mid(15, 2));
    ui.Label11->SetVisible(false);
  } else if (text.size() == 8 && colonAt(3) && colonAt(6)) {
    ui.Edit2->SetText(text.mid(0, 2));
    ui.Edit3->SetText(text.mid(3, 2));
    ui.Edit4->SetText(text.mid(6, 2));
    ui.Label11->SetVisible(false);
  }
}

void TFormMacSet::ComboBox1Change(QObject* /*Sender*/) {
  const int index = ui.ComboBox1->ItemIndex();
  if (index < 0) return;
  // Cut by character, as an 8-bit text would be: the entry's MAC came one
  // character per greeting byte, and a multi-byte encoding of it would move
  // the IP part off its position.
  const QString entry = ui.ComboBox1->Items().Strings(index);
  const QString mac = entry.left(static_cast<qsizetype>(kMacTextLength));
  const QString ip = entry.mid(20, 15);
  ui.EditIP->SetText(ip);
  ui.Edit2->SetText(mac.mid(9, 2));
  ui.Edit3->SetText(mac.mid(12, 2));
  ui.Edit4->SetText(mac.mid(15, 2));
}

void TFormMacSet::TrackBarBLReadyChange(QObject* /*Sender*/) {
  ui.LabelBlReady->SetCaption(
      QStringLiteral("Wait for BL to be ready: %1 s").arg(ui.TrackBarBLReady->Position()));
}
