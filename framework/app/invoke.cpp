// Page-call pieces without GTK: the argument body, its readers and the exactly-once answer.
#include <atomic>

#include "app/app.h"

namespace fw {

// ---- InvokeBody / Args -------------------------------------------------------------------

InvokeBody InvokeBody::raw(std::vector<std::uint8_t> bytes) {
  InvokeBody b{Json()};
  b.raw_ = std::move(bytes);
  return b;
}

namespace {

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

}  // namespace

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return text;
}

#define FW_ARGS_LOOKUP(key, out)                                                                 \
  const Json* out = nullptr;                                                                     \
  if (body_->is_raw())                                                                           \
    return std::unexpected(invalid(key, "the body is raw bytes, not a JSON object"));            \
  if (!body_->json().is_object())                                                                \
    return std::unexpected(invalid(                                                              \
        key, std::string("the arguments are ") + type_name(body_->json()) + ", not an object")); \
  if (auto it = body_->json().find(key); it != body_->json().end()) out = &*it;

Result<std::string> Args::required_string(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v)
    return std::unexpected(invalid(
        key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  if (v->is_null()) return std::unexpected(invalid(key, "null where a string is required"));
  if (!v->is_string())
    return std::unexpected(invalid(key, std::string("expected a string, found ") + type_name(*v)));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string())
    return std::unexpected(invalid(key, std::string("expected a string, found ") + type_name(*v)));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<double>> Args::optional_f64(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<double>();
  if (!v->is_number())
    return std::unexpected(invalid(key, std::string("expected a number, found ") + type_name(*v)));
  return std::optional<double>(v->get<double>());
}

Result<std::optional<float>> Args::optional_f32(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<float>();
  if (!v->is_number())
    return std::unexpected(invalid(key, std::string("expected a number, found ") + type_name(*v)));
  // Rounded to nearest as IEEE 754 does; a number beyond the float range becomes an infinity,
  // which a caller's own limits then deal with.
  return std::optional<float>(static_cast<float>(v->get<double>()));
}

Result<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  FW_ARGS_LOOKUP(key, v)
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()));
  if (v->is_number_integer())
    return std::unexpected(invalid(key, "expected an unsigned integer, found a negative number"));
  if (v->is_number_float())
    return std::unexpected(
        invalid(key, "expected an unsigned integer, found a fractional or too large number"));
  return std::unexpected(
      invalid(key, std::string("expected an unsigned integer, found ") + type_name(*v)));
}

#undef FW_ARGS_LOOKUP

// ---- Responder ----------------------------------------------------------------------------

namespace {
constexpr const char kDropped[] = "the command was dropped without an answer";
}

struct Responder::State {
  std::function<void(bool, Json)> send;
  std::atomic<bool> answered{false};
  // The first answer is sent; any later one is dropped.
  void answer(bool ok, Json value) {
    if (!answered.exchange(true) && send) send(ok, std::move(value));
  }
  // Rejects when nothing answered; the text is built only then.
  void drop() {
    if (!answered.load()) answer(false, kDropped);
  }
};

Responder::Responder(std::function<void(bool ok, Json value)> send)
    : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}
Responder::Responder(Responder&&) noexcept = default;
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (state_) state_->drop();
    state_ = std::move(other.state_);
  }
  return *this;
}
Responder::~Responder() {
  if (state_) state_->drop();
}
void Responder::resolve(Json value) {
  if (state_) state_->answer(true, std::move(value));
}
void Responder::reject(std::string text) {
  if (state_) state_->answer(false, Json(std::move(text)));
}
bool Responder::answered() const { return !state_ || state_->answered.load(); }

}  // namespace fw
