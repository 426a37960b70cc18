// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON answers of the content modules' requests (board, blogs), read
// tolerantly: plain JSON or JSONP ("_Callback({...});" with any name and
// white space around), every field possibly missing or of another type.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::json_answer {

// The object the answer holds; nullopt when it holds none.
std::optional<nlohmann::json> read(std::string_view body);

// The answer's "code" (0 when absent or not a number).
long long code_of(const nlohmann::json& answer);

// A field as text: strings as they are, numbers spelled out, anything else
// (absent, null, objects) empty.
std::string text(const nlohmann::json& object, const char* key);

// The first of `keys` whose text is not empty (the service sends some
// fields under several names); empty when none is.
std::string first_text(const nlohmann::json& object, std::initializer_list<const char*> keys);

// A field as a whole number: numbers and digit strings; nullopt otherwise.
std::optional<long long> number(const nlohmann::json& object, const char* key);

// A field that is an array, else an empty array.
const nlohmann::json& array(const nlohmann::json& object, const char* key);

// A field that is an object, else an empty object.
const nlohmann::json& object(const nlohmann::json& object, const char* key);

// A field as a flag: true, a non-zero number, or a string other than "" and "0".
bool flag(const nlohmann::json& object, const char* key);

}  // namespace tessaly::json_answer
