// Packer (LZ matching, prefix code table, delta filters) and archive writer.
#include "assets/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <queue>

#include "assets/archive.h"
#include "assets/unpack.h"

namespace {

constexpr int kSymbolCount = 259;          // literals 0-255 and the symbols 256-258
constexpr size_t kWindow = 65536;          // distances up to 65535 (16-bit field)
constexpr uint32_t kShortMax = 255;        // 8-bit distance and length of symbol 258
constexpr uint32_t kLongMax = 65535;       // 16-bit distance and length of symbol 256
constexpr uint32_t kRunMax = (1u << 24) - 1;  // 24-bit count of symbol 257
constexpr uint32_t kRunMin = 32;           // shorter runs go as distance-1 copies
constexpr int kHashBits = 16;
constexpr int kChainDepth = 48;            // candidates tried per position
// Bit costs of the first pass, before any code is known: a literal ~8 bits, each
// back-reference/run symbol ~4 bits plus its fields (16, 32 or 32 bits).
constexpr int kFirstLiteralCost = 8;
constexpr int kFirstSymbolCost = 4;
constexpr int kUnusedSymbolCost = 16;      // a symbol the first pass never used
// Extra bits charged per copy: a copy takes several times a literal's decoding time,
// so copies that save only a bit or two are left as literals.
constexpr int kCopyPenalty = 4;

struct Token {
  uint16_t symbol;
  uint32_t a;  // distance or run value
  uint32_t b;  // length or run count
};

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
  int64_t savings = 0;  // estimated bits saved against literals
  uint16_t symbol = 0;
};

// Bits each choice costs: literals by value, and the three symbols with their fields.
// literalPrefix[i] is the cost of the first i bytes sent as literals, modulo 2^32, so
// any span's literal cost is one subtraction (exact while a span costs under 2^32 bits:
// spans are at most 2^24 bytes of at most 32 bits).
struct CostModel {
  int literal[256];
  int shortCopy, longCopy, run;
  std::unique_ptr<uint32_t[]> literalPrefix;

  void Prepare(const uint8_t* d, size_t size) {
    literalPrefix.reset(new uint32_t[size + 1]);
    literalPrefix[0] = 0;
    for (size_t i = 0; i < size; ++i) literalPrefix[i + 1] = literalPrefix[i] + uint32_t(literal[d[i]]);
  }
  int64_t Literals(size_t from, size_t n) const {
    return int64_t(uint32_t(literalPrefix[from + n] - literalPrefix[from]));
  }
};

CostModel FirstPassCosts() {
  CostModel c{};
  for (int& v : c.literal) v = kFirstLiteralCost;
  c.shortCopy = kFirstSymbolCost + 16;
  c.longCopy = kFirstSymbolCost + 32;
  c.run = kFirstSymbolCost + 32;
  return c;
}

CostModel CostsFromLengths(const std::vector<int>& lengths, const std::vector<uint64_t>& freq) {
  auto cost = [&](int s) { return freq[s] ? std::max(lengths[s], 1) : kUnusedSymbolCost; };
  CostModel c{};
  for (int v = 0; v < 256; ++v) c.literal[v] = cost(v);
  c.shortCopy = cost(kPackSymCopyShort) + 16 + kCopyPenalty;
  c.longCopy = cost(kPackSymCopyLong) + 32 + kCopyPenalty;
  c.run = cost(kPackSymRun) + 32;
  return c;
}

class Matcher {
 public:
  Matcher(const uint8_t* data, size_t size, const CostModel& costs)
      : d_(data), size_(size), costs_(costs), head_(size_t(1) << kHashBits, -1), prev_(kWindow, -1) {}

  uint32_t Hash(size_t i) const {
    uint32_t v = uint32_t(d_[i]) | uint32_t(d_[i + 1]) << 8 | uint32_t(d_[i + 2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);  // Knuth's multiplicative hash
  }
  void Insert(size_t i) {
    if (i + 3 > size_) return;
    uint32_t h = Hash(i);
    prev_[i & (kWindow - 1)] = head_[h];
    head_[h] = int64_t(i);
  }
  // The better of the two copy symbols for a match of this length and distance.
  Match Score(size_t i, uint32_t length, uint32_t distance) const {
    Match best;
    if (distance <= kShortMax) {
      uint32_t n = std::min(length, kShortMax);
      int64_t s = costs_.Literals(i, n) - costs_.shortCopy;
      if (s > best.savings) best = {n, distance, s, uint16_t(kPackSymCopyShort)};
    }
    uint32_t n = std::min(length, kLongMax);
    int64_t s = costs_.Literals(i, n) - costs_.longCopy;
    if (s > best.savings) best = {n, distance, s, uint16_t(kPackSymCopyLong)};
    return best;
  }
  Match Find(size_t i) const {
    Match best;
    if (i + 3 > size_) return best;
    const size_t maxLen = std::min<size_t>(size_ - i, kLongMax);
    int64_t cand = head_[Hash(i)];
    for (int depth = 0; depth < kChainDepth && cand >= 0; ++depth) {
      size_t c = size_t(cand);
      size_t distance = i - c;
      if (distance == 0 || distance >= kWindow) break;
      if (best.length == 0 || d_[c + best.length] == d_[i + best.length]) {
        size_t n = 0;
        while (n < maxLen && d_[c + n] == d_[i + n]) ++n;
        Match m = Score(i, uint32_t(n), uint32_t(distance));
        if (m.savings > best.savings) best = m;
        if (n == maxLen) break;
      }
      int64_t next = prev_[c & (kWindow - 1)];
      if (next >= cand) break;  // slot reused by a newer position
      cand = next;
    }
    return best;
  }

 private:
  const uint8_t* d_;
  size_t size_;
  const CostModel& costs_;
  std::vector<int64_t> head_;
  std::vector<int64_t> prev_;
};

// Greedy parse with one step of lazy matching, choices weighed by the cost model.
std::vector<Token> Parse(const uint8_t* d, size_t size, CostModel& costs) {
  costs.Prepare(d, size);
  std::vector<Token> tokens;
  tokens.reserve(size / 4 + 16);
  Matcher matcher(d, size, costs);
  size_t inserted = 0;  // positions below this are in the hash chains
  auto insertTo = [&](size_t end) {
    while (inserted < end) matcher.Insert(inserted++);
  };
  size_t i = 0;
  while (i < size) {
    insertTo(i);
    size_t run = 1;
    while (i + run < size && run < kRunMax && d[i + run] == d[i]) ++run;
    Match m = matcher.Find(i);
    // Long runs go as symbol 257 when that beats the best copy.
    if (run >= kRunMin && costs.Literals(i, run) - costs.run > m.savings) {
      tokens.push_back({uint16_t(kPackSymRun), d[i], uint32_t(run)});
      i += run;
      // Positions more than a window before the next search can never be matched.
      if (i > inserted + kWindow) inserted = i - kWindow;
      continue;
    }
    if (m.savings <= 0) {
      tokens.push_back({d[i], 0, 0});
      ++i;
      continue;
    }
    insertTo(i + 1);
    Match next = matcher.Find(i + 1);
    if (next.savings > m.savings + costs.literal[d[i]]) {  // lazy: a literal, then the better match
      tokens.push_back({d[i], 0, 0});
      ++i;
      m = next;
    }
    tokens.push_back({m.symbol, m.distance, m.length});
    i += m.length;
  }
  return tokens;
}

// Code lengths for the given frequencies, none longer than kPackMaxCodeBits.
std::vector<int> CodeLengths(std::vector<uint64_t> freq) {
  std::vector<int> lengths(freq.size(), 0);
  for (;;) {
    using Item = std::pair<uint64_t, int>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    std::vector<int> parent;
    int leaves = 0;
    std::vector<int> leafNode(freq.size(), -1);
    for (size_t s = 0; s < freq.size(); ++s)
      if (freq[s]) {
        leafNode[s] = int(parent.size());
        parent.push_back(-1);
        heap.push({freq[s], leafNode[s]});
        ++leaves;
      }
    if (leaves <= 1) return lengths;  // one symbol: length 0, nothing to read
    while (heap.size() > 1) {
      Item a = heap.top(); heap.pop();
      Item b = heap.top(); heap.pop();
      int node = int(parent.size());
      parent.push_back(-1);
      parent[a.second] = parent[b.second] = node;
      heap.push({a.first + b.first, node});
    }
    int longest = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
      if (leafNode[s] < 0) continue;
      int depth = 0;
      for (int n = leafNode[s]; parent[n] >= 0; n = parent[n]) ++depth;
      lengths[s] = depth;
      longest = std::max(longest, depth);
    }
    if (longest <= kPackMaxCodeBits) return lengths;
    for (auto& f : freq) if (f) f = (f + 1) / 2;  // flatten and retry
  }
}

// Canonical codes, bit-reversed so the first bit of each code sits in bit 0.
std::vector<uint32_t> Codes(const std::vector<int>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (int len = 1; len <= kPackMaxCodeBits; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != len) continue;
      uint32_t rev = 0;
      for (int k = 0; k < len; ++k) rev |= ((code >> (len - 1 - k)) & 1u) << k;
      codes[s] = rev;
      ++code;
    }
    code <<= 1;
  }
  return codes;
}

struct BitWriter {
  std::vector<uint8_t>* out;
  uint64_t buf = 0;
  int count = 0;
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    buf |= uint64_t(value & uint32_t((uint64_t(1) << n) - 1)) << count;
    count += n;
    while (count >= 8) {
      out->push_back(uint8_t(buf));
      buf >>= 8;
      count -= 8;
    }
  }
  void Flush() {
    if (count > 0) out->push_back(uint8_t(buf));
    buf = 0;
    count = 0;
  }
};

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(uint8_t(v >> (8 * k)));
}

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackFilter filter) {
  if (size > kPackSizeMask) return {};
  std::vector<uint8_t> filtered(data, data + size);
  uint32_t header = uint32_t(size);
  if (filter == PackFilter::kStride1) {
    for (size_t i = size; i-- > 1;) filtered[i] = uint8_t(data[i] - data[i - 1]);
    header |= kPackStride1Filter;
  } else if (filter == PackFilter::kStride3) {
    for (size_t i = size; i-- > 3;) filtered[i] = uint8_t(data[i] - data[i - 3]);
    header |= kPackStride3Filter;
  }
  // Two passes: the first parse's code lengths price the choices of the second.
  CostModel costs = FirstPassCosts();
  std::vector<Token> tokens = Parse(filtered.data(), size, costs);
  std::vector<uint64_t> freq(kSymbolCount, 0);
  for (const Token& t : tokens) ++freq[t.symbol];
  std::vector<int> lengths = CodeLengths(freq);
  costs = CostsFromLengths(lengths, freq);
  tokens = Parse(filtered.data(), size, costs);
  std::fill(freq.begin(), freq.end(), 0);
  for (const Token& t : tokens) ++freq[t.symbol];
  lengths = CodeLengths(freq);
  std::vector<uint32_t> codes = Codes(lengths);

  // Escape byte: the least used literal in 0..127 (a used one costs 2 extra table bytes).
  int escape = 0;
  for (int b = 0; b < 128; ++b)
    if (freq[b] < freq[escape]) escape = b;

  std::vector<uint8_t> out;
  out.reserve(size / 2 + 1024);
  Put32(&out, header);
  out.push_back(uint8_t(escape));
  for (int s = 0; s < kSymbolCount; ++s) {
    if (!freq[s]) continue;
    if (s == escape) {
      out.insert(out.end(), {uint8_t(escape), 0x80, 0x00});
    } else if (s >= 256) {
      out.insert(out.end(), {uint8_t(escape), uint8_t(s & 0xFF), uint8_t(s >> 8)});
    } else {
      out.push_back(uint8_t(s));
    }
    int len = lengths[s];
    out.push_back(uint8_t(len));
    int codeBytes = (len - 1) / 8 + 1;
    for (int k = 0; k < codeBytes; ++k) out.push_back(uint8_t(codes[s] >> (8 * k)));
  }
  out.insert(out.end(), {uint8_t(escape), 0xFF});

  BitWriter bits{&out};
  for (const Token& t : tokens) {
    bits.Put(codes[t.symbol], lengths[t.symbol]);
    if (t.symbol == kPackSymCopyShort) {
      bits.Put(t.a, 8);
      bits.Put(t.b, 8);
    } else if (t.symbol == kPackSymCopyLong) {
      bits.Put(t.a, 16);
      bits.Put(t.b, 16);
    } else if (t.symbol == kPackSymRun) {
      bits.Put(t.a, 8);
      bits.Put(t.b, 24);
    }
  }
  bits.Flush();
  return out;
}

std::vector<uint8_t> PackEntry(const uint8_t* data, size_t size) {
  if (size > kPackSizeMask) return {};
  std::vector<uint8_t> best = PackStream(data, size, PackFilter::kNone);
  for (PackFilter f : {PackFilter::kStride1, PackFilter::kStride3}) {
    std::vector<uint8_t> s = PackStream(data, size, f);
    if (s.size() < best.size()) best.swap(s);
  }
  return best;
}

bool BuildArchive(const std::vector<ArchiveInput>& entries, std::vector<uint8_t>* out,
                  std::string* error, const ArchiveProgress& progress) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (entries.size() > size_t(kArchiveMaxRecords - 1))
    return fail("too many entries: an archive holds at most 99");
  const uint32_t records = uint32_t(entries.size() + 1);
  const uint64_t tableEnd = 4 + uint64_t(sizeof(ArchiveEntry)) * records;
  std::vector<ArchiveEntry> table(records);
  std::memset(table.data(), 0, table.size() * sizeof(ArchiveEntry));
  std::vector<std::vector<uint8_t>> stored(entries.size());
  uint64_t offset = tableEnd;
  for (size_t k = 0; k < entries.size(); ++k) {
    const ArchiveInput& in = entries[k];
    if (in.name.empty() || in.name.size() >= size_t(kArchiveNameBytes))
      return fail("entry name '" + in.name + "' must have 1 to 19 characters");
    uint32_t flags = 0;
    if (in.tryPacking) {
      std::vector<uint8_t> packed = PackEntry(in.bytes.data(), in.bytes.size());
      if (PackHelps(packed, in.bytes.size())) {
        stored[k] = std::move(packed);
        flags = 0x10000000u;
      }
    }
    if (!flags) stored[k] = in.bytes;
    if (progress) progress(k, stored[k].size(), flags != 0);
    if (offset + stored[k].size() > 0xFFFFFFFFu)
      return fail("entry '" + in.name + "' lies past the 4 GB reach of 32-bit offsets");
    table[k].flags = flags;
    table[k].offset = uint32_t(offset);
    table[k].size = uint32_t(stored[k].size());
    std::memcpy(table[k].name, in.name.data(), in.name.size());
    offset += stored[k].size();
  }
  out->clear();
  out->reserve(size_t(offset));
  Put32(out, records);
  for (const ArchiveEntry& e : table) {
    Put32(out, e.flags);
    Put32(out, e.offset);
    Put32(out, e.size);
    out->insert(out->end(), e.name, e.name + kArchiveNameBytes);
  }
  for (const auto& s : stored) out->insert(out->end(), s.begin(), s.end());
  return true;
}

bool WriteArchive(const char* path, const std::vector<ArchiveInput>& entries, std::string* error,
                  const ArchiveProgress& progress) {
  std::vector<uint8_t> bytes;
  if (!BuildArchive(entries, &bytes, error, progress)) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    if (error) *error = std::string(path) + ": cannot open for writing";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok && error) *error = std::string(path) + ": write failed";
  return ok;
}
