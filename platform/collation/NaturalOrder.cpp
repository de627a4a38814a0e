/*
 * Walks two names in step, cutting each into runs that are all digits or have none; the first pair
 * of runs that differs decides. Both call operators use this comparison and break its ties by code
 * units or bytes, so different names never count as equal. The constructor sets up the collator
 * the comparisons share.
 */
#include "platform/collation/NaturalOrder.h"

#include "engine/ReadableText.h"

namespace kelvaro {

namespace {

// The last digit stays, so "000" becomes "0" and not an empty run.
QStringView Unpadded(QStringView digits) {
  while (digits.size() > 1 && digits.front() == QLatin1Char('0')) digits = digits.sliced(1);
  return digits;
}

}  // namespace

NaturalOrder::NaturalOrder() {
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  plain_ = collator_.locale().language() == QLocale::C;
}

bool NaturalOrder::operator()(const QString& a, const QString& b) const {
  const int c = compare(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool NaturalOrder::operator()(const std::string& a, const std::string& b) const {
  // As the tree shows them: bytes that are not UTF-8 in a readable form.
  const QString da = QString::fromStdString(ReadableText(a));
  const QString db = QString::fromStdString(ReadableText(b));
  const int c = compare(da, db);
  if (c != 0) return c < 0;
  return da != db ? da < db : a < b;
}

int NaturalOrder::compare(const QString& a, const QString& b) const {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i].isDigit(), db = b[j].isDigit();
    qsizetype ei = i, ej = j;
    while (ei < a.size() && a[ei].isDigit() == da) ++ei;
    while (ej < b.size() && b[ej].isDigit() == db) ++ej;
    const QStringView ra = QStringView(a).sliced(i, ei - i), rb = QStringView(b).sliced(j, ej - j);
    int c = 0;
    if (da && db) {
      const QStringView na = Unpadded(ra), nb = Unpadded(rb);
      // Without leading zeros the longer number is the larger, so no run is converted and none can
      // overflow.
      c = na.size() != nb.size() ? (na.size() < nb.size() ? -1 : 1) : na.compare(nb);
    } else if (plain_) {
      c = ra.compare(rb, Qt::CaseInsensitive);
    } else {
      c = collator_.compare(ra, rb);
    }
    if (c != 0) return c;
    i = ei;
    j = ej;
  }
  // The name with something left comes later: "a" against "a1" gives 0 - 1 = -1.
  return (i < a.size()) - (j < b.size());
}

}  // namespace kelvaro
