#pragma once

#include <string>

#include <QCollator>
#include <QString>

namespace kelvaro {

// The folder tree's order of names: runs of digits compare by their value
// ("a2" before "a10"), the rest by the collation of the user's language
// without regard to case (code points, case folded, for the C locale, where
// the collator is plain). Names that compare equal stand in code-unit order.
class NaturalOrder {
 public:
  NaturalOrder();
  bool operator()(const QString& a, const QString& b) const;
  // File names as bytes, compared as the tree shows them (bytes that are not
  // UTF-8 in a readable form); names shown alike stand in byte order.
  bool operator()(const std::string& a, const std::string& b) const;

 private:
  int compare(const QString& a, const QString& b) const;

  QCollator collator_;
  bool plain_ = false;
};

}  // namespace kelvaro
