// The device's address: IP field, MAC fields, bridge list, bootloader wait.
#include "UnitMacSetUpdate.h"

namespace {
const QString kMacPrefix = QStringLiteral("5E:A2:9C");
}

QString TFormMacSet::TargetMacText() const {
  return ui.Label1->Caption() + ui.Edit2->Text() + QLatin1Char(':') + ui.Edit3->Text() +
         QLatin1Char(':') + ui.Edit4->Text();
}

void TFormMacSet::Edit2Change(QObject* Sender) {
  const auto* field = static_cast<TEdit*>(Sender);
  ParseMacText(field->Text().toUpper());
  const bool complete =
      ui.Edit2->Text().size() == 2 && ui.Edit3->Text().size() == 2 && ui.Edit4->Text().size() == 2;
  ui.Label11->SetVisible(!complete);
}

void TFormMacSet::ParseMacText(const QString& text) {
  const auto colonAt = [&text](qsizetype position) { return text[position - 1] == u':'; };
  if (text.size() == 17) {
    if (!colonAt(3) || !colonAt(6) || !colonAt(9) || !colonAt(12) || !colonAt(15) ||
        !text.startsWith(kMacPrefix)) {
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
  const QByteArray entry = ui.ComboBox1->Items().Strings(index).toLocal8Bit();
  const QByteArray mac = entry.left(17);
  const QByteArray ip = entry.mid(20, 15);
  ui.EditIP->SetText(QString::fromLocal8Bit(ip));
  ui.Edit2->SetText(QString::fromLocal8Bit(mac.mid(9, 2)));
  ui.Edit3->SetText(QString::fromLocal8Bit(mac.mid(12, 2)));
  ui.Edit4->SetText(QString::fromLocal8Bit(mac.mid(15, 2)));
}

void TFormMacSet::TrackBarBLReadyChange(QObject* /*Sender*/) {
  ui.LabelBlReady->SetCaption(
      QStringLiteral("Wait for BL to be ready: %1 s").arg(ui.TrackBarBLReady->Position()));
}
