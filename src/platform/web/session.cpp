// The signed cookie session.
#include "platform/web/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace vx::web {

namespace {
constexpr std::size_t kMaxPayload = 1 << 20;  // decompressed size accepted from a cookie

// The digest comes back as 32 raw bytes, not as text, so callers encode it before it can go into a
// cookie.
std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::optional<std::string> deflate_text(std::string_view in) {
  // compressBound gives the worst-case output size, so compress2 cannot run out of room. len goes
  // in as the capacity and comes out as the bytes written, hence the resize below.
  uLongf len = compressBound(in.size());
  std::string out(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()), in.size(),
                Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Inflates in 16 KiB steps because the decompressed size is not known beforehand. Input that is
// corrupt, ends early or grows past kMaxPayload gives nullopt, never a partial text.
std::optional<std::string> inflate_text(std::string_view in) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  std::array<char, 16384> buf;
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = buf.size();
    rc = inflate(&zs, Z_NO_FLUSH);
    // Truncated input ends here: once nothing more can be read, inflate reports Z_BUF_ERROR, which
    // leaves the loop and fails the check on rc below.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf.data(), buf.size() - zs.avail_out);
    // Tested after each step, so a tiny cookie that expands enormously costs at most one buffer
    // beyond the limit.
    if (out.size() > kMaxPayload) break;
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || out.size() > kMaxPayload) return std::nullopt;
  return out;
}

// Writes the time stamp as big-endian bytes without leading zeros, to keep the cookie short: 300
// is 0x012C, so the bytes are 01 2C and the text is "ASw".
std::string encode_timestamp(std::int64_t t) {
  std::string bytes;
  auto u = static_cast<std::uint64_t>(t);
  for (int shift = 56; shift >= 0; shift -= 8) {
    char b = static_cast<char>((u >> shift) & 0xFF);
    // The last byte is kept even when it is zero, so time 0 becomes one zero byte; verify()
    // rejects an empty time stamp.
    if (bytes.empty() && b == 0 && shift > 0) continue;
    bytes.push_back(b);
  }
  return base64url_encode(bytes);
}
}  // namespace

Session::Session(Json data, bool is_new) : data_(std::move(data)), new_(is_new) {
  // The keyed methods below rely on data_ being an object, so null, an array or a scalar is
  // replaced by an empty one.
  if (!data_.is_object()) data_ = Json::object();
}

bool Session::contains(std::string_view key) const {
  accessed_ = true;
  return data_.contains(std::string(key));
}

// The pointer refers to the value inside data_, so do not hold it across an erase() or clear().
const Json* Session::find(std::string_view key) const {
  accessed_ = true;
  auto it = data_.find(std::string(key));
  return it == data_.end() ? nullptr : &*it;
}

// The fallback stands in for a missing key; a key stored with a null value returns that null.
Json Session::get(std::string_view key, Json fallback) const {
  const Json* v = find(key);
  return v ? *v : std::move(fallback);
}

void Session::set(const std::string& key, Json value) {
  mark_modified();
  data_[key] = std::move(value);
}

// The caller writes through the reference after this returns, where the session cannot see it, so
// the mark is set up front. Merely reading a value this way also counts as a modification; use
// find() or get() for that.
Json& Session::operator[](const std::string& key) {
  mark_modified();
  return data_[key];
}

// Erasing a key that is not there counts as a read and leaves modified_ alone, so it does not
// cause the cookie to be sent again.
bool Session::erase(std::string_view key) {
  accessed_ = true;
  auto it = data_.find(std::string(key));
  if (it == data_.end()) return false;
  data_.erase(it);
  modified_ = true;
  return true;
}

void Session::clear() {
  mark_modified();
  data_ = Json::object();
}

bool Session::empty() const {
  accessed_ = true;
  return data_.empty();
}

const Json& Session::data() const {
  accessed_ = true;
  return data_;
}

Json& Session::mutable_data() {
  mark_modified();
  return data_;
}

// Unlike the other readers this leaves accessed_ untouched, so asking about the lifetime alone
// does not count as use of the session. A value that is not a boolean reads as false.
bool Session::permanent() const {
  auto it = data_.find("_permanent");
  return it != data_.end() && it->is_boolean() && it->get<bool>();
}

// The flag lives in data_ and so travels in the signed payload, and clear() drops it too. False is
// stored as absence, and setting the current value again does not mark the session modified.
void Session::set_permanent(bool value) {
  if (value == permanent()) return;
  mark_modified();
  if (value) data_["_permanent"] = true;
  else data_.erase("_permanent");
}

// The key is the whole cookie text, signature included, so a hit means that exactly these bytes
// passed verify() before. Lookups take the mutex shared, inserts take it exclusively. Copies of a
// signer share one cache through the shared_ptr.
struct SessionSigner::Verified {
  // With is_transparent here and std::equal_to<>, find() takes a string_view directly and a lookup
  // builds no temporary string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    // Kept so that unsign() can check the age again on each hit; an entry may outlive its cookie's
    // validity.
    std::int64_t timestamp;
    Json payload;
  };
  static constexpr std::size_t kMaxEntries = 4096;
  // Longer cookies are still verified, but not remembered. Both limits together bound the key text
  // to 4096 * 4096 bytes, 16 MiB.
  static constexpr std::size_t kMaxCookie = 4096;
  std::shared_mutex mutex;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;
};

SessionSigner::SessionSigner(std::string_view secret_key, std::string_view salt)
    : key_(hmac_sha256(secret_key, salt)), verified_(std::make_shared<Verified>()) {}

std::string SessionSigner::mac(std::string_view message) const { return base64url_encode(hmac_sha256(key_, message)); }

// The dots can separate the parts because the base64url alphabet has none. The MAC covers the
// payload, its compression mark and the time stamp, so changing any of them invalidates the
// cookie.
std::string SessionSigner::sign(const Json& data, std::int64_t timestamp) const {
  vx::json::DumpOptions options;
  options.item_separator = ",";
  options.key_separator = ":";
  options.ensure_ascii = false;
  std::string text = vx::json::dumps(data, options);
  std::string payload;
  auto compressed = deflate_text(text);
  // The extra 1 pays for the "." mark: 50 compressed bytes against 51 of text is no gain, and the
  // text goes out plain. A failed compression takes the same plain path.
  if (compressed && compressed->size() + 1 < text.size()) payload = "." + base64url_encode(*compressed);
  else payload = base64url_encode(text);
  std::string message = payload + "." + encode_timestamp(timestamp);
  return message + "." + mac(message);
}

// Checks the MAC before decoding anything, so the inflate and the JSON parser see only bytes
// signed with key_. The parts are split off from the right, because a compressed payload itself
// starts with a dot. The age is left to unsign().
std::optional<Json> SessionSigner::verify(std::string_view cookie, std::int64_t& timestamp) const {
  std::size_t last = cookie.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  std::string_view message = cookie.substr(0, last);
  std::string expected = mac(message);
  std::string_view given = cookie.substr(last + 1);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much
  // of a guess was right. It reads equal lengths from both sides, so the sizes are compared first.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
    return std::nullopt;

  std::size_t dot = message.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto ts_bytes = base64url_decode(message.substr(dot + 1));
  // More than 8 bytes would push the leading ones out of the 64-bit value below.
  if (!ts_bytes || ts_bytes->empty() || ts_bytes->size() > 8) return std::nullopt;
  std::uint64_t ts = 0;
  for (unsigned char b : *ts_bytes) ts = (ts << 8) | b;
  // Set before the payload has been decoded, so the caller must ignore it when the result is
  // nullopt.
  timestamp = static_cast<std::int64_t>(ts);

  std::string_view payload = message.substr(0, dot);
  bool compressed = !payload.empty() && payload.front() == '.';
  if (compressed) payload.remove_prefix(1);
  auto raw = base64url_decode(payload);
  if (!raw) return std::nullopt;
  if (compressed) {
    // The argument views the buffer held by raw; inflate_text has finished with it before the
    // assignment replaces it.
    raw = inflate_text(*raw);
    if (!raw) return std::nullopt;
  }
  try {
    Json value = vx::json::loads(*raw);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The lock is released during verify(), so a slow check does not hold up other requests. Two
// threads may then verify the same new cookie at once; emplace keeps the first entry and the
// second is dropped.
std::optional<Json> SessionSigner::unsign(std::string_view cookie, std::int64_t max_age_seconds,
                                          std::int64_t now) const {
  {
    std::shared_lock lock(verified_->mutex);
    if (auto it = verified_->entries.find(cookie); it != verified_->entries.end()) {
      // An age equal to the limit still passes: stamped 100 with a limit of 1000, a cookie is
      // accepted at 1100 and refused at 1101.
      if (now - it->second.timestamp > max_age_seconds) return std::nullopt;
      // Returns a copy made under the lock, so the caller may change its session without touching
      // the cached payload.
      return it->second.payload;
    }
  }
  std::int64_t timestamp = 0;
  std::optional<Json> payload = verify(cookie, timestamp);
  if (!payload) return std::nullopt;
  if (now - timestamp > max_age_seconds) return std::nullopt;
  if (cookie.size() <= Verified::kMaxCookie) {
    std::unique_lock lock(verified_->mutex);
    // Full: start over rather than track ages; the cookies in use come back at once.
    if (verified_->entries.size() >= Verified::kMaxEntries) verified_->entries.clear();
    verified_->entries.emplace(std::string(cookie), Verified::Entry{timestamp, *payload});
  }
  return payload;
}

// Turns each 3 bytes into 4 characters and writes no padding: 1 byte left over gives 2 characters,
// 2 bytes give 3.
std::string base64url_encode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast keeps bytes above 127 from being sign-extended, which would spill ones into the
  // neighbouring bits of v.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  if (i + 1 == bytes.size()) {
    unsigned v = b(i) << 16;
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
  } else if (i + 2 == bytes.size()) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out.push_back(alphabet[v >> 18]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
  }
  return out;
}

// Accepts text with or without trailing "=". "ASw" has the values 0, 18, 48: after S, 12 bits are
// held and 01 comes out; after w, 2C comes out and 2 bits are left over.
std::optional<std::string> base64url_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character beyond full groups of four carries 6 bits, too few for a byte, so no
  // encoder produces such a length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Old bits run off the top of acc harmlessly: at most 12 low bits are still pending, and the
    // mask below picks out the byte.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vx::web
