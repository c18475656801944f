// docNode: one node of a file's outline, as every parser builds it. Offsets are bytes into the
// source text the parser was given, half-open: the node's span is source[start, end).
//
// A parse makes a node for every few bytes of its input, so a node's strings and attributes are laid out
// to cost few allocations: short strings sit inside the node, and a parser copies longer ones into shared
// blocks of text (textArena) instead of a heap allocation each.
#pragma once

#include <atomic>
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vasp {

class textArena;

// A block of texts shared by the nodeTexts, nodeAttrs and nodeLists that point into it, freed when the
// last of them goes. Each block holds a reference to the one its arena filled before it, so holding a
// block keeps every older block of the same parse: a list laid out after its nodes can lend them all
// their texts. The count is atomic, so the nodes of one tree may be copied and dropped on any thread.
struct alignas(16) textBlock {
  std::atomic<size_t> refs;
  textBlock* older;
  size_t size;  // the bytes taken for it, header included
};

// keepBlock adds a reference to b.
inline void keepBlock(textBlock* b) noexcept { b->refs.fetch_add(1, std::memory_order_relaxed); }

// nodeText is a string for node names, texts and attributes. It reads like a const std::string (and
// views as a std::string_view), and can be assigned, appended to and cleared. Up to 22 bytes are held
// inline; longer strings are either its own heap buffer or a shared, read-only stretch of a textBlock,
// which is copied out before it is changed. Copies of shared text share the block. Always terminated by
// a NUL, so c_str() is free.
class nodeText {
 public:
  static constexpr size_t inlineSize = 22;
  static constexpr size_t npos = std::string_view::npos;

  nodeText() noexcept { setLocal(0); }
  explicit nodeText(std::string_view s) { init(s); }
  explicit nodeText(const char* s) { init(s); }
  explicit nodeText(const std::string& s) { init(s); }
  nodeText(const nodeText& o);
  nodeText(nodeText&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    if (form() == borrowedForm) own();
    o.setLocal(0);
  }
  ~nodeText() {
    if (!isLocal()) release();
  }

  nodeText& operator=(const nodeText& o);
  nodeText& operator=(nodeText&& o) noexcept {
    if (this != &o) {
      if (!isLocal()) release();
      std::memcpy(raw_, o.raw_, sizeof raw_);
      if (form() == borrowedForm) own();
      o.setLocal(0);
    }
    return *this;
  }
  nodeText& operator=(std::string_view s) { return assign(s); }
  nodeText& operator=(const char* s) { return assign(std::string_view(s)); }
  nodeText& operator=(const std::string& s) { return assign(std::string_view(s)); }

  nodeText& assign(std::string_view s);
  nodeText& assign(const char* s, size_t n) { return assign(std::string_view(s, n)); }
  nodeText& append(std::string_view s);
  nodeText& append(const char* s, size_t n) { return append(std::string_view(s, n)); }
  nodeText& operator+=(std::string_view s) { return append(s); }
  nodeText& operator+=(char c) { return append(std::string_view(&c, 1)); }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void clear() {
    if (!isLocal()) release();
    setLocal(0);
  }

  const char* data() const noexcept { return isLocal() ? raw_ : farData(); }
  const char* c_str() const noexcept { return data(); }
  size_t size() const noexcept { return isLocal() ? size_t(uint8_t(raw_[23])) : farSize(); }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  char operator[](size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  explicit operator std::string() const { return std::string(view()); }

  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const noexcept { return view().rfind(s, pos); }
  size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  std::string substr(size_t pos = 0, size_t n = npos) const { return std::string(view().substr(pos, n)); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  friend bool operator==(const nodeText& a, const nodeText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const nodeText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const nodeText& a, const nodeText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const nodeText& a, std::string_view b) noexcept { return a.view() <=> b; }

 private:
  friend class textArena;
  // The layout, by bytes: inline, the characters and a NUL from byte 0, and the length in byte 23. Else
  // bytes 0-7 point at the characters, bytes 8-15 hold the heap buffer's capacity or the textBlock, and
  // bytes 16-23 the length, with the form in the top byte. Shared text holds a reference to its block;
  // borrowed text is shared text inside a nodeAttrs whose own reference keeps the block, and takes a
  // reference of its own (turning shared) only when it is copied or moved out.
  static constexpr uint8_t heapForm = 0x80, sharedForm = 0x81, borrowedForm = 0x82;

  bool isLocal() const noexcept { return !(uint8_t(raw_[23]) & 0x80); }
  uint8_t form() const noexcept { return uint8_t(raw_[23]); }
  void setLocal(size_t n) noexcept {
    raw_[n] = 0;
    raw_[23] = char(n);
  }
  // Copies s (at most inlineSize bytes) to the inline bytes and makes them this text. Every byte of s
  // is read before any is written, so s may overlap them; no byte outside s is read.
  void setLocal(std::string_view s) noexcept {
    const char* p = s.data();
    size_t n = s.size();
    if (n >= 8) {
      uint64_t a, b, c = 0;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + (n >= 16 ? 8 : n - 8), 8);
      if (n >= 16) std::memcpy(&c, p + n - 8, 8);
      std::memcpy(raw_, &a, 8);
      std::memcpy(raw_ + (n >= 16 ? 8 : n - 8), &b, 8);
      if (n >= 16) std::memcpy(raw_ + n - 8, &c, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(raw_, &a, 4);
      std::memcpy(raw_ + n - 4, &b, 4);
    } else if (n) {
      char a = p[0], b = p[n / 2], c = p[n - 1];
      raw_[0] = a;
      raw_[n / 2] = b;
      raw_[n - 1] = c;
    }
    setLocal(n);
  }
  const char* farData() const noexcept {
    const char* p;
    std::memcpy(&p, raw_, 8);
    return p;
  }
  size_t farSize() const noexcept {
    uint64_t v;
    std::memcpy(&v, raw_ + 16, 8);
    return size_t(v & ~(uint64_t(0xFF) << 56));
  }
  uint64_t middle() const noexcept {
    uint64_t v;
    std::memcpy(&v, raw_ + 8, 8);
    return v;
  }
  void setFar(const char* p, uint64_t mid, size_t n, uint8_t f) noexcept {
    uint64_t last = uint64_t(n) | uint64_t(f) << 56;
    std::memcpy(raw_, &p, 8);
    std::memcpy(raw_ + 8, &mid, 8);
    std::memcpy(raw_ + 16, &last, 8);
  }
  void init(std::string_view s);
  void own() noexcept;  // a borrowed text takes a reference of its own
  void release() noexcept { releaseFar(form(), farData(), middle()); }
  static void releaseFar(uint8_t form, const char* data, uint64_t middle) noexcept;

  alignas(8) char raw_[24];
};

std::string operator+(const nodeText& a, std::string_view b);
std::string operator+(std::string_view a, const nodeText& b);
std::string operator+(const nodeText& a, const nodeText& b);
std::string operator+(const nodeText& a, char b);
std::string operator+(char a, const nodeText& b);
std::ostream& operator<<(std::ostream& out, const nodeText& t);

// dropBlock lets go of a reference to b; the last one frees b, and lets go of b's hold on the block
// before it.
void dropBlock(textBlock* b) noexcept;

// lentList is a list of T used like a std::vector of them, whose items a parser can lay out in one of
// its arena's blocks: a node's attributes (textArena::reserve) or its children (textArena::settle). The
// items may then hold texts and lists lent from that block or older ones. Such a list is plain when no
// item needs tearing down, so dropping it drops one reference however many items lie below. Any access
// that could change an item gives that up, a list that grows past its room moves to the heap, and an
// item moved or copied out takes references of its own.
template <class T>
class lentList {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  lentList() noexcept {}
  lentList(const lentList& o) : lentList() {
    reserve(o.size_);
    for (auto& v : o) emplace_back(v);
  }
  lentList(std::initializer_list<T> items) : lentList() {
    reserve(items.size());
    for (auto& v : items) emplace_back(v);
  }
  lentList(lentList&& o) noexcept
      : data_(o.data_), size_(o.size_), room_(o.room_ & ~lentBit), block_(o.block_) {
    if (o.room_ & lentBit) keepBlock(block_);  // moved out of the list it was lent by
    o.forget();
  }
  ~lentList() {
    if (data_) free();
  }
  lentList& operator=(const lentList& o) {
    if (this != &o) {
      lentList copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  lentList& operator=(lentList&& o) noexcept {
    if (this != &o) {
      free();
      data_ = o.data_;
      size_ = o.size_;
      room_ = o.room_ & ~lentBit;
      block_ = o.block_;
      if (o.room_ & lentBit) keepBlock(block_);
      o.forget();
    }
    return *this;
  }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_t capacity() const noexcept { return room_ & capMask; }
  bool plain() const noexcept { return room_ & plainBit; }
  T* data() noexcept { return mutate(); }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return mutate(); }
  T* end() noexcept { return mutate() + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const T* cbegin() const noexcept { return data_; }
  const T* cend() const noexcept { return data_ + size_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  T& operator[](size_t i) noexcept { return mutate()[i]; }
  const T& operator[](size_t i) const noexcept { return data_[i]; }
  T& front() noexcept { return mutate()[0]; }
  const T& front() const noexcept { return data_[0]; }
  T& back() noexcept { return mutate()[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  static constexpr size_t maxSize = (size_t(1) << 30) - 1;
  void reserve(size_t n) {
    if (n > capacity()) regrow(n);
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    T* p;
    if (size_ == capacity()) {  // made before the items move, since the arguments may refer to one of them
      T made(std::forward<A>(a)...);
      regrow(size_ ? 2 * size_t(size_) : 1);
      p = new (mutate() + size_) T(std::move(made));
    } else {
      p = new (mutate() + size_) T(std::forward<A>(a)...);
    }
    size_++;
    return *p;
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  void pop_back() noexcept { mutate()[--size_].~T(); }
  void clear() noexcept {
    if (!plain())
      for (uint32_t i = 0; i < size_; i++) data_[i].~T();
    size_ = 0;
  }
  // shrink_to_fit gives back room a heap list no longer needs.
  void shrink_to_fit() {
    if (!block_ && capacity() > size_) regrow(size_);
  }

  friend bool operator==(const lentList& a, const lentList& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  friend class textArena;
  friend struct docNode;
  // regrow moves the items to a heap buffer with room for n; items leaving a block take references of
  // their own to what they were lent.
  void regrow(size_t n) {
    if (n > maxSize) throw std::length_error("lentList: too many items");
    auto* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
    for (uint32_t i = 0; i < size_; i++) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    uint32_t size = size_;
    size_ = 0;
    free();
    data_ = fresh;
    size_ = size;
    room_ = uint32_t(n);
  }
  void free() noexcept {
    clear();
    if (!block_) ::operator delete(data_);
    else if (!(room_ & lentBit)) dropBlock(block_);
    forget();
  }
  void forget() noexcept {
    data_ = nullptr;
    size_ = room_ = 0;
    block_ = nullptr;
  }
  T* mutate() noexcept {
    room_ &= ~plainBit;
    return data_;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  // The capacity, and two marks above it, written as one word so that setting them needs no read: plain,
  // no item needs tearing down, as all they hold is lent or inline; lent, the items lie in a block this
  // holds no reference of its own to.
  static constexpr uint32_t plainBit = 1u << 31, lentBit = 1u << 30, capMask = lentBit - 1;
  uint32_t room_ = 0;
  textBlock* block_ = nullptr;  // the block holding the items, or none when they are on the heap
};

// nodeAttrs is a node's attributes, (name, value) pairs in source order. It compares equal to a
// std::vector of string pairs with the same contents, and can be set from one.
class nodeAttrs : public lentList<std::pair<nodeText, nodeText>> {
 public:
  using stringPairs = std::vector<std::pair<std::string, std::string>>;
  using lentList::lentList;
  nodeAttrs() noexcept = default;
  explicit nodeAttrs(const stringPairs& pairs) { *this = pairs; }
  nodeAttrs& operator=(const stringPairs& pairs);

  friend bool operator==(const nodeAttrs& a, const stringPairs& b) noexcept;
};

struct docNode;

// nodeList is a node's children, or a parse's roots, in source order.
using nodeList = lentList<docNode>;

struct docNode {
  nodeText name;    // lower case kind or tag
  nodeAttrs attrs;  // in source order
  nodeText text;    // the node's own text
  nodeList kids;    // in source order
  size_t start = 0, end = 0;

  // Written out, not defaulted, so that a node made in place is not first filled with zeros.
  docNode() noexcept {}
  docNode(docNode&&) noexcept = default;
  docNode& operator=(docNode&&) noexcept = default;
  docNode(const docNode&) = default;
  docNode& operator=(const docNode&) = default;
  // Tearing down takes the kids apart level by level, so that a tree 100,000 levels deep does not
  // overflow the stack.
  ~docNode();
};

// textArena is how a parser fills nodes cheaply: it copies strings longer than nodeText holds inline into
// textBlocks of its own, one allocation for many strings, and can place a node's attribute pairs and
// whole lists of finished nodes there too. What it hands out outlives it: a block is freed when the last
// string or list holding it goes. One arena serves one thread.
class textArena {
 public:
  textArena() = default;
  textArena(const textArena&) = delete;
  textArena& operator=(const textArena&) = delete;
  ~textArena() { retire(); }

  // set makes t hold s. This cannot fail (short of memory).
  void set(nodeText& t, std::string_view s) {
    if (s.size() <= nodeText::inlineSize && t.isLocal()) t.setLocal(s);
    else put(t, s, nullptr);
  }
  // lend makes t, of a node that settle will lay out, hold s without a reference of its own: the list it
  // is settled into keeps the block.
  void lend(nodeText& t, std::string_view s) {
    if (s.size() <= nodeText::inlineSize && t.isLocal()) t.setLocal(s);
    else put(t, s, nullptr, true);
  }
  // lend gives an empty attrs, of a node that settle will lay out, room for n pairs in a block, held by
  // no reference of its own. Pairs then go in with add.
  void lend(nodeAttrs& attrs, size_t n) { reserve(attrs, n, true); }
  // settle lays out the n nodes at `from` as list, which must be empty, moving them bit for bit: what
  // they lent stays lent, and the caller forgets them without tearing them down. The list is plain when
  // every node is, and lent: it holds no reference until keep, or until it is moved out of the node
  // holding it. Everything lent to the nodes must come from this arena.
  void settle(nodeList& list, docNode* from, size_t n);
  // keep makes a settled list hold its block itself, as the roots a parser hands out must.
  void keep(nodeList& list) {
    if (list.room_ & nodeList::lentBit) {
      list.room_ &= ~nodeList::lentBit;
      hand(list.block_);
    }
  }
  // reserve gives an empty attrs room for n pairs, in a block when they fit there.
  void reserve(nodeAttrs& attrs, size_t n) { reserve(attrs, n, false); }

  // add appends the pair (name, value) to attrs.
  void add(nodeAttrs& attrs, std::string_view name, std::string_view value) {
    if (attrs.size_ < attrs.capacity() && name.size() <= nodeText::inlineSize && value.size() <= nodeText::inlineSize) {
      auto* pair = new (attrs.data_ + attrs.size_) nodeAttrs::value_type();
      pair->first.setLocal(name);
      pair->second.setLocal(value);
      attrs.size_++;
    } else {
      addFar(attrs, name, value);
    }
  }

 private:
  // reserve with lent set holds no reference for the pairs: the list their node is settled into keeps
  // the block.
  void reserve(nodeAttrs& attrs, size_t n, bool lent) {
    size_t bytes = n * sizeof(nodeAttrs::value_type);
    if (!attrs.data_ && block_ && n && bytes <= ownLimit) {  // the common case: room in the current block
      uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + 7) & ~uintptr_t(7);
      if (at <= reinterpret_cast<uintptr_t>(limit_) && reinterpret_cast<uintptr_t>(limit_) - at >= bytes) {
        next_ = reinterpret_cast<char*>(at + bytes);
        handed_ += !lent;
        attrs.data_ = reinterpret_cast<nodeAttrs::value_type*>(at);
        attrs.room_ = uint32_t(n) | nodeAttrs::plainBit | (lent ? nodeAttrs::lentBit : 0);
        attrs.block_ = block_;
        return;
      }
    }
    reserveFar(attrs, n, lent);
  }

  // The first block holds this much; each next one twice the last, up to maxBlock, so that a large parse
  // takes few blocks. Texts longer than ownLimit get a heap buffer of their own; a list longer than a
  // block, a block of its own.
  static constexpr size_t blockSize = 32 * 1024, maxBlock = 4096 * 1024 - sizeof(textBlock), ownLimit = blockSize / 8;
  void* take(size_t bytes, size_t align, bool counted = true);
  void retire() noexcept;
  bool put(nodeText& t, std::string_view s, const textBlock* holder, bool lent = false);
  void addFar(nodeAttrs& attrs, std::string_view name, std::string_view value);
  void reserveFar(nodeAttrs& attrs, size_t n, bool lent);
  // A reference to b, one of this arena's blocks, handed out: counted apart while b is still being
  // filled.
  void hand(textBlock* b) noexcept {
    if (b == block_) handed_++;
    else keepBlock(b);
  }

  textBlock* block_ = nullptr;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  size_t handed_ = 0;  // references handed out from the current block, not yet counted in it
  size_t room_ = blockSize;  // the size of the next block
};

}  // namespace vasp
