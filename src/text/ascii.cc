#include "text/ascii.h"

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i]))
      return false;
  return true;
}

std::string upper_copy(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = ascii_upper(c);
  return result;
}

bool has_control_char(std::string_view text) {
  for (char c : text)
    if (is_control_char(static_cast<unsigned char>(c)))
      return true;
  return false;
}

bool name_before(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    char p = ascii_upper(a[i]), q = ascii_upper(b[i]);
    if (p != q)
      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}
