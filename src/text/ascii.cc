#include "text/ascii.h"

#include <algorithm>
#include <vector>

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

size_t edit_distance(std::string_view a, std::string_view b, size_t limit) {
  if (a.size() > b.size() + limit || b.size() > a.size() + limit ||
      a.size() > 64 || b.size() > 64)
    return limit;
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = ascii_upper(a[i - 1]) == ascii_upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && ascii_upper(a[i - 1]) == ascii_upper(b[j - 2]) &&
          ascii_upper(a[i - 2]) == ascii_upper(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return std::min(d[a.size()][b.size()], limit);
}
