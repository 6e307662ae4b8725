#include "support/visible_text.h"

#include <algorithm>

namespace dv {

bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), IsControlByte);
}

std::string VisibleText(const std::string& text) {
  std::string shown = text;
  std::replace_if(shown.begin(), shown.end(), IsControlByte, '?');
  return shown;
}

}  // namespace dv
