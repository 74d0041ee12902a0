// A small ANSI screen for the selector's tests: the cursor moves, clears,
// reverse video and text, enough to read back what a cell or row shows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fileselect_test {

class ScreenGrid {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  ScreenGrid() { Clear(); }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
        if (end >= bytes.size()) return;
        Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if (c == '\r') {
        col_ = 1;
      } else if (c == '\n') {
        ++row_;
      } else if (c == 7) {
        ++bells_;
      } else if ((c & 0xC0) == 0x80 && col_ > 1) {
        At(col_ - 1, row_).text.push_back(static_cast<char>(c));  // UTF-8 continuation
      } else if (c >= 0x20) {
        if (row_ >= 1 && row_ <= kRows && col_ >= 1 && col_ <= kColumns) {
          At(col_, row_) = {std::string(1, static_cast<char>(c)), reverse_};
        }
        ++col_;
      }
    }
  }

  // n places from (column, row), as text.
  std::string Text(int column, int row, int n) const {
    std::string s;
    for (int k = 0; k < n && column + k <= kColumns; ++k) s += cells_[Index(column + k, row)].text;
    return s;
  }
  bool Reverse(int column, int row) const { return cells_[Index(column, row)].reverse; }
  const std::vector<std::pair<int, int>>& Gotos() const { return gotos_; }  // (column, row)
  void ClearGotos() { gotos_.clear(); }
  int Bells() const { return bells_; }
  int Clears() const { return clears_; }
  std::pair<int, int> CursorPos() const { return {col_, row_}; }

 private:
  struct Cell {
    std::string text = " ";
    bool reverse = false;
  };
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  Cell& At(int column, int row) {
    static Cell offScreen;
    if (row < 1 || row > kRows || column < 1 || column > kColumns) return offScreen = Cell{};
    return cells_[Index(column, row)];
  }
  void Clear() {
    cells_.fill(Cell{});
    row_ = col_ = 1;
  }
  static std::vector<int> Params(std::string_view p) {
    std::vector<int> out{0};
    for (char ch : p) {
      if (ch == ';') out.push_back(0);
      else if (ch >= '0' && ch <= '9') out.back() = out.back() * 10 + (ch - '0');
    }
    return out;
  }
  void Sequence(std::string_view params, char final) {
    const std::vector<int> p = Params(params);
    if (final == 'H') {
      row_ = p[0] ? p[0] : 1;
      col_ = p.size() > 1 && p[1] ? p[1] : 1;
      gotos_.push_back({col_, row_});
    } else if (final == 'J') {
      ++clears_;
      cells_.fill(Cell{});
    } else if (final == 'm') {
      for (int v : p) {
        if (v == 7) reverse_ = true;
        if (v == 0 || v == 27) reverse_ = false;
      }
    }
  }

  std::array<Cell, kRows * kColumns> cells_;
  std::vector<std::pair<int, int>> gotos_;
  int row_ = 1, col_ = 1;
  bool reverse_ = false;
  int bells_ = 0;
  int clears_ = 0;
};

}  // namespace fileselect_test
