// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/json_answer.hpp"

#include <cctype>
#include <charconv>
#include <limits>

namespace tessaly::json_answer {

namespace {

// Turns one answer body into a JSON object and looks up its fields with fallbacks for odd shapes.
// A body that starts with '{' is parsed as it stands; anything else must first give up the
// argument of a callback call. The typed lookups all go through field, which yields a null pointer
// for a missing key or a non-object, and each maps that to its own empty or default value. Nothing
// is kept between calls but two constant empty values handed out by reference.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The text between the first '(' and the last ')' of "name(...);".
std::string_view callback_argument(std::string_view text) {
  // At most one ';' goes, and trimming again lets "cb({}) ;" end in the ')' that the next check
  // demands.
  if (!text.empty() && text.back() == ';') text = trimmed(text.substr(0, text.size() - 1));
  const auto open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return {};
  // Only a plain or dotted name may stand before the '(', so a sentence or an HTML page that
  // happens to hold brackets is refused.
  for (const char c : text.substr(0, open))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' || is_space(c)))
      return {};
  // For "cb({})" open is 2 and the size 6, so two characters from index 3 remain: "{}".
  return text.substr(open + 1, text.size() - open - 2);
}

std::optional<nlohmann::json> parse_object(std::string_view text) {
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // tests.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

const nlohmann::json* field(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<nlohmann::json> read(std::string_view body) {
  const std::string_view text = trimmed(body);
  if (text.empty()) return std::nullopt;
  if (text.front() == '{') return parse_object(text);
  const std::string_view inner = callback_argument(text);
  if (inner.empty()) return std::nullopt;
  return parse_object(trimmed(inner));
}

long long code_of(const nlohmann::json& answer) {
  return number(answer, "code").value_or(0);
}

std::string text(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = field(object, key);
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  // The unsigned test comes first because is_number_integer is true for unsigned values too; read
  // as signed, a value above the long long range would turn negative.
  if (value->is_number_unsigned()) return std::to_string(value->get<unsigned long long>());
  if (value->is_number_integer()) return std::to_string(value->get<long long>());
  if (value->is_number_float()) return std::to_string(static_cast<long long>(value->get<double>()));
  return {};
}

std::string first_text(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (std::string value = text(object, key); !value.empty()) return value;
  return {};
}

std::optional<long long> number(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = field(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<unsigned long long>();
    // Past the long long maximum the cast would change the value, so there is no number.
    if (n > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(n);
  }
  if (value->is_number_integer()) return value->get<long long>();
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // NaN fails both comparisons and is refused with the values too large to cast. The cast then
    // cuts the fraction: 3.7 gives 3.
    if (!(d > -9.0e18 && d < 9.0e18)) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    long long n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole string must be consumed: "-12" is read, while "12a", " 12" and an overflowing
    // number are not.
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
  }
  return std::nullopt;
}

const nlohmann::json& array(const nlohmann::json& object, const char* key) {
  static const nlohmann::json empty = nlohmann::json::array();
  const nlohmann::json* value = field(object, key);
  // The reference points into the caller's object, so that object must outlive it; the fallback is
  // static and stays valid.
  return value && value->is_array() ? *value : empty;
}

const nlohmann::json& object(const nlohmann::json& object, const char* key) {
  static const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json* value = field(object, key);
  return value && value->is_object() ? *value : empty;
}

bool flag(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = field(object, key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    // The word "false" counts as off too, in lower case only.
    return !s.empty() && s != "0" && s != "false";
  }
  return false;
}

}  // namespace tessaly::json_answer
