/*
 * Carries a thumbnail style between the dialog's controls, the rest of the program and the
 * settings file. Two tables tie each enum value to a list row and a stored word, so their order
 * must match the items of the combo boxes. The constructor and style() convert through the rows,
 * kept() and keep() through the words. OK only closes the dialog as accepted; nothing is stored
 * until keep() is called.
 */
#include "app/UnitFormSettings.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QSettings>

#include "platform/widgets/WindowLog.h"

namespace {

// The lists' rows in order, and each choice's word in the settings file.
constexpr std::array<std::pair<kelvaro::Filter, const char*>, 3> kFilters = {{
    {kelvaro::Filter::Sample, "sample"},
    {kelvaro::Filter::Box, "box"},
    {kelvaro::Filter::Lanczos3, "lanczos3"},
}};
constexpr std::array<std::pair<kelvaro::IccMode, const char*>, 3> kIccModes = {{
    {kelvaro::IccMode::Drop, "drop"},
    {kelvaro::IccMode::Keep, "keep"},
    {kelvaro::IccMode::Srgb, "srgb"},
}};

// A value the table lacks gives row 0, so the result can index the table without a check, as
// WordOf does.
template <typename Table, typename Value>
int RowOf(const Table& table, Value value) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].first == value) return static_cast<int>(i);
  return 0;
}

template <typename Table, typename Value>
QString WordOf(const Table& table, Value value) {
  return QLatin1String(table[static_cast<std::size_t>(RowOf(table, value))].second);
}

// The way back from WordOf. The match is exact and case-sensitive, so "Box" or a missing entry's
// empty word gives the fallback, not row 0.
template <typename Table, typename Value>
Value ValueNamed(const Table& table, const QString& word, Value fallback) {
  for (const auto& [value, name] : table)
    if (word == QLatin1String(name)) return value;
  return fallback;
}

const QString kOrientKey = QStringLiteral("thumbnails/autoOrient");
const QString kFilterKey = QStringLiteral("thumbnails/filter");
const QString kIccKey = QStringLiteral("thumbnails/icc");
const QString kQualityKey = QStringLiteral("thumbnails/quality");

}  // namespace

TFormSettings::TFormSettings(const kelvaro::ThumbnailStyle& style, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setupUi(this);
  CheckOrient->setChecked(style.autoOrient);
  ComboFilter->setCurrentIndex(RowOf(kFilters, style.filter));
  ComboIcc->setCurrentIndex(RowOf(kIccModes, style.icc));
  SpinQuality->setValue(style.quality);
  // A font height of 12 gives the minimum of 25, one of 20 gives 30.
  BtnOK->setFixedHeight(std::max(25, BtnOK->fontMetrics().height() + 10));
  BtnCancel->setFixedHeight(BtnOK->height());
  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes after the button heights, which count in the layout's minimum size.
  setFixedSize(std::max(300, layout()->minimumSize().width()), layout()->minimumSize().height());
  CheckOrient->setFocus();
}

TFormSettings::~TFormSettings() = default;

kelvaro::ThumbnailStyle TFormSettings::style() const {
  kelvaro::ThumbnailStyle s;
  s.autoOrient = CheckOrient->isChecked();
  // currentIndex() is -1 when no row is selected; that is read as row 0.
  s.filter = kFilters[static_cast<std::size_t>(std::max(ComboFilter->currentIndex(), 0))].first;
  s.icc = kIccModes[static_cast<std::size_t>(std::max(ComboIcc->currentIndex(), 0))].first;
  s.quality = SpinQuality->value();
  return s;
}

kelvaro::ThumbnailStyle TFormSettings::kept() {
  const QSettings settings;
  const kelvaro::ThumbnailStyle defaults;
  kelvaro::ThumbnailStyle s;
  const QString orient = settings.value(kOrientKey).toString();
  // Only the two exact words decide; a missing key reads as an empty string and takes the default.
  s.autoOrient = orient == QLatin1String("true") || (orient != QLatin1String("false") && defaults.autoOrient);
  s.filter = ValueNamed(kFilters, settings.value(kFilterKey).toString(), defaults.filter);
  s.icc = ValueNamed(kIccModes, settings.value(kIccKey).toString(), defaults.icc);
  bool number = false;
  const int quality = settings.value(kQualityKey).toInt(&number);
  // Text that is no number leaves number false; it takes the default, as 0 and 101 do.
  s.quality = number && quality >= 1 && quality <= 100 ? quality : defaults.quality;
  return s;
}

void TFormSettings::keep(const kelvaro::ThumbnailStyle& style) {
  QSettings settings;
  settings.setValue(kOrientKey, style.autoOrient);
  settings.setValue(kFilterKey, WordOf(kFilters, style.filter));
  settings.setValue(kIccKey, WordOf(kIccModes, style.icc));
  settings.setValue(kQualityKey, style.quality);
  // Writes now, so that status() below covers this write too.
  settings.sync();
  // The choices still hold for this run of the program.
  if (settings.status() != QSettings::NoError)
    qCWarning(kelvaro::lcWindow) << "The settings were not kept in" << settings.fileName();
}
