/*
 * Converts between OSC datagrams and Message records. Decoding goes through decodeElement, which
 * tells a bundle from a message by its first bytes; bundles call it again for each element, and
 * the messages land in one shared output list in datagram order. A Reader walks each message and
 * refuses to step past its end, and the first failure abandons the whole datagram. Encoding runs
 * the other way: EncodeMessage builds single messages and EncodeBundle wraps finished ones. The
 * tag cases in decodeArg, encodeArg and EncodedSize must stay in step.
 */
#include "osc/codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace osc {
namespace {

// The length is given because the tag includes its NUL; built from the pointer alone, the view
// would stop at seven bytes.
constexpr std::string_view kBundleTag{"#bundle\0", 8};
constexpr size_t kTimetagBytes = 8;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint64_t readU64(const uint8_t* p) { return uint64_t{readU32(p)} << 32 | readU32(p + 4); }

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
  putU32(out, static_cast<uint32_t>(v >> 32));
  putU32(out, static_cast<uint32_t>(v));
}

void putPadded(std::vector<uint8_t>& out, const void* data, size_t n, bool terminate) {
  const auto* b = static_cast<const uint8_t*>(data);
  out.insert(out.end(), b, b + n);
  // A string gets at least one NUL, so four characters take eight bytes; a blob carries its own
  // length, so four bytes take four.
  const size_t total = terminate ? padded(n + 1) : padded(n);
  out.resize(out.size() + (total - n), 0);
}

// A reader over one element: every read checks what is left first.
class Reader {
 public:
  // Holds a view only, so the datagram must outlive the reader. pos_ never passes the end, which
  // keeps the "bytes left" subtractions from wrapping.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return pos_ == bytes_.size(); }

  // A NUL-terminated string padded to four bytes.
  bool string(std::string& out) {
    const uint8_t* start = bytes_.data() + pos_;
    const size_t left = bytes_.size() - pos_;
    const void* nul = std::memchr(start, 0, left);
    if (!nul) return false;
    const size_t n = static_cast<const uint8_t*>(nul) - start;
    const size_t step = padded(n + 1);
    // The text may end inside the element while its padding does not; without this check the loop
    // below would read past the end.
    if (step > left) return false;
    for (size_t i = n; i < step; ++i)
      if (start[i] != 0) return false;
    out.assign(reinterpret_cast<const char*>(start), n);
    pos_ += step;
    return true;
  }

  bool u32(uint32_t& v) {
    if (bytes_.size() - pos_ < 4) return false;
    v = readU32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }

  bool u64(uint64_t& v) {
    if (bytes_.size() - pos_ < 8) return false;
    v = readU64(bytes_.data() + pos_);
    pos_ += 8;
    return true;
  }

  bool blob(std::vector<uint8_t>& out) {
    uint32_t n = 0;
    if (!u32(n)) return false;
    const size_t left = bytes_.size() - pos_;
    // n is compared on its own first: where size_t has 32 bits, padding a length near the maximum
    // wraps to zero and would pass the second test.
    if (n > left || padded(n) > left) return false;
    for (size_t i = n; i < padded(n); ++i)
      if (bytes_[pos_ + i] != 0) return false;
    out.assign(bytes_.data() + pos_, bytes_.data() + pos_ + n);
    pos_ += padded(n);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Reads the bytes one type tag stands for. On false the reader may already have moved, so the
// caller must drop the whole message.
bool decodeArg(Reader& r, char type, Arg& arg) {
  arg.Type = type;
  switch (type) {
    case 'i': {
      uint32_t v = 0;
      if (!r.u32(v)) return false;
      arg.Int = static_cast<int32_t>(v);
      return true;
    }
    case 'h': {
      uint64_t v = 0;
      if (!r.u64(v)) return false;
      arg.Int = static_cast<int64_t>(v);
      return true;
    }
    case 'f': {
      uint32_t v = 0;
      if (!r.u32(v)) return false;
      arg.Real = std::bit_cast<float>(v);
      return true;
    }
    case 'd': {
      uint64_t v = 0;
      if (!r.u64(v)) return false;
      arg.Real = std::bit_cast<double>(v);
      return true;
    }
    case 's': return r.string(arg.Text);
    case 'b': return r.blob(arg.Blob);
    case 'T':
    case 'F':
    case 'N':
    // These tags carry no bytes; the tag itself is the value.
    case 'I': return true;
    // The size of an unknown type can't be known, so the arguments after it couldn't be found
    // either.
    default: return false;
  }
}

bool decodeMessage(std::span<const uint8_t> bytes, std::vector<Message>& out, std::string* error) {
  // Since out is shared by every nested bundle, this bounds the whole datagram and not one bundle.
  if (out.size() >= kMaxMessagesPerDatagram) return fail(error, "too many messages");
  Reader r(bytes);
  Message m;
  if (!r.string(m.Address) || m.Address.empty() || m.Address[0] != '/') return fail(error, "bad address");
  // A message without a type tag string is an old form: no arguments.
  if (!r.done()) {
    std::string tags;
    if (!r.string(tags) || tags.empty() || tags[0] != ',') return fail(error, "bad type tags");
    // The leading comma is not an argument. Checking the count here refuses a long tag string
    // before any argument is decoded.
    if (tags.size() - 1 > kMaxArgs) return fail(error, "too many arguments");
    for (size_t i = 1; i < tags.size(); ++i) {
      Arg arg;
      if (!decodeArg(r, tags[i], arg)) return fail(error, "bad argument");
      m.Args.push_back(std::move(arg));
    }
    // Leftover bytes mean that the tags and the data disagree.
    if (!r.done()) return fail(error, "bytes after the arguments");
  }
  out.push_back(std::move(m));
  return true;
}

// Declared ahead because bundles and elements call each other.
bool decodeElement(std::span<const uint8_t> bytes, int depth, std::vector<Message>& out, std::string* error);

bool decodeBundle(std::span<const uint8_t> bytes, int depth, std::vector<Message>& out, std::string* error) {
  // The outermost bundle arrives with depth 1 and one inside it with 2; a third level is refused,
  // which bounds the recursion.
  if (depth > kMaxBundleDepth) return fail(error, "bundles nested too deep");
  if (bytes.size() < kBundleTag.size() + kTimetagBytes) return fail(error, "short bundle");
  size_t pos = kBundleTag.size() + kTimetagBytes;  // the timetag is ignored: elements run now
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) return fail(error, "short element size");
    const uint32_t n = readU32(bytes.data() + pos);
    pos += 4;
    // Comparing with what is left avoids an overflowing pos + n. Refusing zero and uneven sizes
    // keeps the following elements on four-byte boundaries.
    if (n == 0 || n % 4 != 0 || n > bytes.size() - pos) return fail(error, "bad element size");
    if (!decodeElement(bytes.subspan(pos, n), depth, out, error)) return false;
    pos += n;
  }
  return true;
}

bool decodeElement(std::span<const uint8_t> bytes, int depth, std::vector<Message>& out, std::string* error) {
  if (bytes.size() % 4 != 0 || bytes.empty()) return fail(error, "size not a multiple of four");
  // The two forms can't be confused, as a message address has to start with "/".
  if (bytes.size() >= kBundleTag.size() && std::memcmp(bytes.data(), kBundleTag.data(), kBundleTag.size()) == 0)
    return decodeBundle(bytes, depth + 1, out, error);
  return decodeMessage(bytes, out, error);
}

void encodeArg(std::vector<uint8_t>& out, const Arg& a) {
  switch (a.Type) {
    // Int is 64 bits wide, so an "i" argument keeps only its low 32 bits.
    case 'i': putU32(out, static_cast<uint32_t>(static_cast<int32_t>(a.Int))); break;
    case 'h': putU64(out, static_cast<uint64_t>(a.Int)); break;
    case 'f': putU32(out, std::bit_cast<uint32_t>(static_cast<float>(a.Real))); break;
    case 'd': putU64(out, std::bit_cast<uint64_t>(a.Real)); break;
    case 's': putPadded(out, a.Text.data(), a.Text.size(), true); break;
    case 'b':
      putU32(out, static_cast<uint32_t>(a.Blob.size()));
      putPadded(out, a.Blob.data(), a.Blob.size(), false);
      break;
    // Reached by T, F, N and I, which are complete with their tag.
    default: break;
  }
}

}  // namespace

Arg Int32(int32_t v) { return Arg{.Type = 'i', .Int = v}; }
Arg Float(float v) { return Arg{.Type = 'f', .Real = v}; }
Arg String(std::string v) { return Arg{.Type = 's', .Text = std::move(v)}; }
Arg BlobOf(std::span<const uint8_t> bytes) { return Arg{.Type = 'b', .Blob = {bytes.begin(), bytes.end()}}; }
// The value lives in the type tag, so Int stays 0 for both; readers must look at Type.
Arg Bool(bool v) { return Arg{.Type = v ? 'T' : 'F'}; }

bool DecodeDatagram(std::span<const uint8_t> bytes, std::vector<Message>& out, std::string* error) {
  out.clear();
  if (bytes.size() > kMaxDatagramBytes) return fail(error, "datagram too long");
  if (!decodeElement(bytes, 0, out, error)) {
    // Messages decoded before the fault are dropped too, so a caller never acts on half a
    // datagram.
    out.clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeMessage(const Message& m) {
  std::vector<uint8_t> out;
  // EncodedSize gives the final length, so the buffer is allocated once.
  out.reserve(EncodedSize(m));
  putPadded(out, m.Address.data(), m.Address.size(), true);
  std::string tags = ",";
  for (const auto& a : m.Args) tags += a.Type;
  putPadded(out, tags.data(), tags.size(), true);
  for (const auto& a : m.Args) encodeArg(out, a);
  return out;
}

// Elements must be finished encodings, whose sizes are multiples of four. The bundle adds 16 bytes
// plus 4 for each element: two of 12 bytes make 48. No size limit is applied here, so the caller
// has to count.
std::vector<uint8_t> EncodeBundle(std::span<const std::vector<uint8_t>> elements) {
  std::vector<uint8_t> out(kBundleTag.begin(), kBundleTag.end());
  putU64(out, 1);  // "immediately"
  for (const auto& e : elements) {
    putU32(out, static_cast<uint32_t>(e.size()));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

size_t EncodedSize(const Message& m) {
  // The 2 covers the comma and the NUL around the tags. "/a" with one float takes 4 for the
  // address, 4 for the tags and 4 for the value, 12 in all.
  size_t n = padded(m.Address.size() + 1) + padded(m.Args.size() + 2);
  for (const auto& a : m.Args) {
    switch (a.Type) {
      case 'i':
      case 'f': n += 4; break;
      case 'h':
      case 'd': n += 8; break;
      case 's': n += padded(a.Text.size() + 1); break;
      case 'b': n += 4 + padded(a.Blob.size()); break;
      default: break;
    }
  }
  return n;
}

}  // namespace osc
