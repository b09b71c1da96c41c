#include "JsonMembers.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace quillon {
namespace {

using Json = nlohmann::json;

// Builds the first complete value of the input; any error, and nesting deeper
// than the limit, stops the parse.
class TFirstValueBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json& Root() { return FRoot; }

  bool null() override { return Add(nullptr); }
  bool boolean(bool v) override { return Add(v); }
  bool number_integer(number_integer_t v) override { return Add(v); }
  bool number_unsigned(number_unsigned_t v) override { return Add(v); }
  // An integer too large for 64 bits arrives as a float; its own digits are kept.
  bool number_float(number_float_t v, const string_t& text) override {
    if (text.find_first_of(".eE") != string_t::npos) return Add(v);
    return Add(Json::binary(Json::binary_t::container_type(text.begin(), text.end())));
  }
  bool string(string_t& v) override { return Add(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& k) override {
    FKey = std::move(k);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
    return false;
  }

 private:
  // Places a value in the open container (or as the root); the container's
  // address stays valid because only the innermost open container grows.
  Json* Place(Json&& value) {
    if (FOpen.empty()) {
      FRoot = std::move(value);
      return &FRoot;
    }
    Json& parent = *FOpen.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[FKey];  // a repeated name keeps its last value
    slot = std::move(value);
    return &slot;
  }
  bool Add(Json&& value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json&& container) {
    if (FOpen.size() >= TJsonMembers::kMaxDepth) return false;
    FOpen.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    FOpen.pop_back();
    return true;
  }

  Json FRoot;
  std::vector<Json*> FOpen;
  std::string FKey;
};

// Compact JSON text of a value; an integer kept as its digits (a binary value, which
// a JSON text never yields otherwise) is written as those digits.
void WriteCompact(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::binary: {
      const auto& digits = value.get_binary();
      out.append(digits.begin(), digits.end());
      return;
    }
    case Json::value_t::array: {
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        WriteCompact(value[i], out);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        WriteCompact(member, out);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string MemberText(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  std::string text;
  WriteCompact(value, text);
  return text;
}

}  // namespace

TJsonMembers::TJsonMembers(std::string_view text) {
  TFirstValueBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/false);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (!ok || !builder.Root().is_object()) return;
  FIsObject = true;
  for (const auto& [name, value] : builder.Root().items()) {
    FMembers.emplace(name, MemberText(value));
  }
}

std::string TJsonMembers::Text(std::string_view name) const {
  const auto it = FMembers.find(name);
  return it == FMembers.end() ? std::string() : it->second;
}

}  // namespace quillon
