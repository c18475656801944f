// The node record's storage: nodeText's three forms, attribute lists, the blocks parsers fill, and the
// teardown of deep trees.
#include "outline/node.h"

#include "outline/mapped.h"

#include <algorithm>
#include <bit>
#include <new>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace vasp {

namespace {

static_assert(std::endian::native == std::endian::little, "nodeText keeps its form in its last byte");
static_assert(sizeof(nodeText) == 24 && sizeof(void*) == 8);
static_assert(alignof(nodeAttrs::value_type) <= 8, "textArena::reserve aligns pairs to 8 bytes");

// A block starts with this many references, all held by the arena filling it; when the arena lets it go
// it gives back all but those it handed out, so strings freed before then never see the count reach 0.
constexpr size_t arenaHold = size_t(1) << 62;

// newBlock makes a block with room for at least `room` bytes after its header, and tells how many.
textBlock* newBlock(size_t& room, textBlock* older) {
  size_t bytes = sizeof(textBlock) + room;
  void* at = takeRoom(bytes);
  room = bytes - sizeof(textBlock);
  return new (at) textBlock{arenaHold, older, bytes};
}

void freeBlock(textBlock* b) noexcept {
  size_t size = b->size;
  b->~textBlock();
  giveRoom(b, size);
}

char* heapChars(size_t capacity) { return static_cast<char*>(::operator new(capacity + 1)); }

}  // namespace

void dropBlock(textBlock* b) noexcept {
  while (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    textBlock* older = b->older;
    freeBlock(b);
    b = older;
  }
}

// nodeText

void nodeText::init(std::string_view s) {
  if (s.size() <= inlineSize) {
    setLocal(s);
    return;
  }
  char* p = heapChars(s.size());
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  setFar(p, s.size(), s.size(), heapForm);
}

void nodeText::releaseFar(uint8_t form, const char* data, uint64_t middle) noexcept {
  if (form == heapForm) ::operator delete(const_cast<char*>(data));
  else if (form == sharedForm) dropBlock(reinterpret_cast<textBlock*>(middle));
}

void nodeText::own() noexcept {
  reinterpret_cast<textBlock*>(middle())->refs.fetch_add(1, std::memory_order_relaxed);
  raw_[23] = char(sharedForm);
}

nodeText::nodeText(const nodeText& o) {
  std::memcpy(raw_, o.raw_, sizeof raw_);
  if (form() == sharedForm || form() == borrowedForm) own();
  else if (form() == heapForm) init(o.view());
}

nodeText& nodeText::operator=(const nodeText& o) {
  if (this != &o) {
    nodeText copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The new contents are written in place: s may point into the old ones, so they are let go only after
// s has been copied.
nodeText& nodeText::assign(std::string_view s) {
  if (isLocal() && s.size() <= inlineSize) {
    setLocal(s);
    return *this;
  }
  if (form() == heapForm && middle() >= s.size()) {
    char* p = const_cast<char*>(farData());
    std::memmove(p, s.data(), s.size());
    p[s.size()] = 0;
    setFar(p, middle(), s.size(), heapForm);
    return *this;
  }
  bool local = isLocal();
  uint8_t oldForm = form();
  const char* oldData = local ? nullptr : farData();
  uint64_t oldMiddle = local ? 0 : middle();
  if (s.size() <= inlineSize) {  // far before, so s does not overlap the bytes written
    setLocal(s);
  } else {
    char* p = heapChars(s.size());
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    setFar(p, s.size(), s.size(), heapForm);
  }
  if (!local) releaseFar(oldForm, oldData, oldMiddle);
  return *this;
}

nodeText& nodeText::append(std::string_view s) {
  size_t n = size(), total = n + s.size();
  if (isLocal() && total <= inlineSize) {
    std::memmove(raw_ + n, s.data(), s.size());
    setLocal(total);
    return *this;
  }
  if (form() == heapForm && middle() >= total) {
    char* p = const_cast<char*>(farData());
    std::memcpy(p + n, s.data(), s.size());  // s cannot lie past the old end
    p[total] = 0;
    setFar(p, middle(), total, heapForm);
    return *this;
  }
  // A new buffer, doubling as std::string does so that a text built piece by piece costs few copies.
  size_t capacity = std::max(total, 2 * (isLocal() ? inlineSize : form() == heapForm ? size_t(middle()) : n));
  char* p = heapChars(capacity);
  std::memcpy(p, data(), n);
  std::memcpy(p + n, s.data(), s.size());
  p[total] = 0;
  if (!isLocal()) release();
  setFar(p, capacity, total, heapForm);
  return *this;
}

std::string operator+(const nodeText& a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  return out.append(a.view()).append(b);
}
std::string operator+(std::string_view a, const nodeText& b) {
  std::string out;
  out.reserve(a.size() + b.size());
  return out.append(a).append(b.view());
}
std::string operator+(const nodeText& a, const nodeText& b) { return a + b.view(); }
std::string operator+(const nodeText& a, char b) { return a + std::string_view(&b, 1); }
std::string operator+(char a, const nodeText& b) { return std::string_view(&a, 1) + b; }

std::ostream& operator<<(std::ostream& out, const nodeText& t) { return out << t.view(); }

// nodeAttrs

nodeAttrs& nodeAttrs::operator=(const stringPairs& pairs) {
  nodeAttrs next;
  next.reserve(pairs.size());
  for (auto& [k, v] : pairs) next.emplace_back(nodeText(k), nodeText(v));
  return *this = std::move(next);
}

bool operator==(const nodeAttrs& a, const nodeAttrs::stringPairs& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](auto& x, auto& y) { return x.first == y.first && x.second == y.second; });
}

// textArena

void* textArena::take(size_t bytes, size_t align, bool counted) {
  uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~(align - 1);
  if (!block_ || at > reinterpret_cast<uintptr_t>(limit_) || reinterpret_cast<uintptr_t>(limit_) - at < bytes) {
    static_assert(sizeof(textBlock) % alignof(std::max_align_t) == 0);
    size_t size = std::max(room_, bytes);  // what does not fit a block gets one of its own
    textBlock* older = block_;
    textBlock* fresh = newBlock(size, older);
    if (older) handed_++;  // the new block's hold on the one before it
    retire();
    block_ = fresh;
    next_ = reinterpret_cast<char*>(block_ + 1);
    limit_ = next_ + size;
    at = reinterpret_cast<uintptr_t>(next_);  // the block's start is aligned for any of the arena's uses
    if (bytes <= room_) room_ = std::min(2 * room_, maxBlock);
  }
  next_ = reinterpret_cast<char*>(at + bytes);
  handed_ += counted;
  return reinterpret_cast<char*>(at);
}

void textArena::retire() noexcept {
  if (!block_) return;
  size_t drop = arenaHold - handed_;
  textBlock* b = block_;
  block_ = nullptr;
  handed_ = 0;
  if (b->refs.fetch_sub(drop, std::memory_order_acq_rel) == drop) {
    textBlock* older = b->older;
    freeBlock(b);
    dropBlock(older);
  }
}

// put makes t hold s and tells whether t then needs no teardown: inline, lent, or borrowed from
// `holder`, the block of the nodeAttrs t lies in (none when t is not in one).
bool textArena::put(nodeText& t, std::string_view s, const textBlock* holder, bool lent) {
  if (s.size() <= nodeText::inlineSize || s.size() > ownLimit) {
    t.assign(s);
    return t.isLocal();
  }
  // Lent only when the text lands in the holder's block; a text that opens a new block holds a reference.
  bool lend = lent || (holder && holder == block_ && size_t(limit_ - next_) > s.size());
  char* p = static_cast<char*>(take(s.size() + 1, 1, !lend));
  std::memcpy(p, s.data(), s.size());  // before t lets go of what it held, which s may point into
  p[s.size()] = 0;
  if (!t.isLocal()) t.release();
  t.setFar(p, reinterpret_cast<uint64_t>(block_), s.size(), lend ? nodeText::borrowedForm : nodeText::sharedForm);
  return lend;
}

void textArena::reserveFar(nodeAttrs& attrs, size_t n, bool lent) {
  if (!attrs.empty() || n <= attrs.capacity()) return;
  size_t bytes = n * sizeof(nodeAttrs::value_type);
  if (bytes > ownLimit) {
    attrs.reserve(n);
    return;
  }
  void* at = take(bytes, alignof(nodeAttrs::value_type), !lent);
  attrs.free();
  attrs.data_ = static_cast<nodeAttrs::value_type*>(at);
  attrs.room_ = uint32_t(n) | nodeAttrs::plainBit | (lent ? nodeAttrs::lentBit : 0);
  attrs.block_ = block_;
}

void textArena::addFar(nodeAttrs& attrs, std::string_view name, std::string_view value) {
  if (attrs.size_ == attrs.capacity()) attrs.regrow(attrs.size_ ? 2 * size_t(attrs.size_) : 1);
  auto* pair = new (attrs.data_ + attrs.size_) nodeAttrs::value_type();
  attrs.size_++;
  const textBlock* holder = attrs.plain() ? attrs.block_ : nullptr;
  bool plain = put(pair->first, name, holder);
  plain &= put(pair->second, value, holder);
  if (!plain) attrs.room_ &= ~nodeAttrs::plainBit;
}

void textArena::settle(nodeList& list, docNode* from, size_t n) {
  if (!n) return;
  if (n > nodeList::maxSize) throw std::length_error("nodeList: too many nodes");
  auto lentOnly = [](const nodeText& t) { return t.isLocal() || t.form() == nodeText::borrowedForm; };
  constexpr uint32_t marks = nodeList::plainBit | nodeList::lentBit;
  static_assert(nodeAttrs::plainBit == nodeList::plainBit && nodeAttrs::lentBit == nodeList::lentBit);
  bool plain = true;
  for (size_t i = 0; i < n; i++) {
    const docNode& d = from[i];
    plain = plain && lentOnly(d.name) && lentOnly(d.text) &&
            (!d.attrs.data_ || (d.attrs.block_ && (~d.attrs.room_ & marks) == 0)) &&
            (!d.kids.data_ || (d.kids.block_ && (~d.kids.room_ & marks) == 0));
  }
  void* at = take(n * sizeof(docNode), alignof(docNode), false);
  std::memcpy(at, static_cast<const void*>(from), n * sizeof(docNode));
  list.data_ = static_cast<docNode*>(at);
  list.size_ = uint32_t(n);
  list.room_ = uint32_t(n) | nodeList::lentBit | (plain ? nodeList::plainBit : 0);
  list.block_ = block_;
}

// docNode

// The first levels below a node are torn down by plain recursion, which costs nothing extra. Past
// recursionLimit levels, whole levels are taken out of the tree before they are freed: every node is then
// destroyed with no children left, so a tree 100,000 levels deep does not overflow the stack.
docNode::~docNode() {
  if (kids.empty() || kids.plain()) return;
  constexpr unsigned recursionLimit = 64;
  static thread_local unsigned depth = 0;
  if (depth < recursionLimit) {
    depth++;
    // The children's own lists lie elsewhere on the heap: asking for the first ones before any is freed
    // overlaps those memory reads instead of taking them one after another.
    for (size_t i = 0, n = std::min<size_t>(kids.size(), 16); i < n; i++)
      __builtin_prefetch(std::as_const(kids)[i].kids.data());
    kids.clear();
    depth--;
    return;
  }
  std::vector<nodeList> work;
  work.push_back(std::move(kids));
  while (!work.empty()) {
    nodeList level = std::move(work.back());
    work.pop_back();
    for (auto& k : level)
      if (!k.kids.empty() && !k.kids.plain()) work.push_back(std::move(k.kids));
  }
}

}  // namespace vasp
