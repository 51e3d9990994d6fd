#include "Client/public_zodivi/ZODivi/avqostransfer/wfec.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Client/public_zodivi/ZODivi/avqostransfer/wfec_gf.h"

namespace avqos_transfer {

struct wfec_parms {
  unsigned long magic;
  int k;
  int n;
  uint8_t* enc_matrix;  // n x k, row-major
};

namespace {

constexpr unsigned long kMagic = 0xFECC0DECul;
constexpr int kFieldSize = 255;  // non-zero elements of the field

std::atomic<int> g_fail_countdown{0};

}  // namespace

// Every allocation of the FEC layer goes through here: a failure is reported
// and handed back to the caller, never ends the process.
void* wfec_detail::Allocate(size_t size, const char* label) {
  int left = g_fail_countdown.load(std::memory_order_relaxed);
  if (left > 0) {
    g_fail_countdown.store(left - 1, std::memory_order_relaxed);
    if (left == 1) {
      std::fprintf(stderr, "-- malloc failure allocating %s\n", label);
      return nullptr;
    }
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) std::fprintf(stderr, "-- malloc failure allocating %s\n", label);
  return p;
}

namespace {

using wfec_detail::Allocate;

unsigned long CheckWord(const wfec_parms* code) {
  return static_cast<unsigned long>(code->k) ^ static_cast<unsigned long>(code->n) ^ kMagic ^
         reinterpret_cast<uintptr_t>(code->enc_matrix);
}

// Inverts the k x k Vandermonde matrix whose row i is (1, x_i, x_i^2, ...)
// with x_i = src[i * k + 1] (x_i = 0 and a 1 x 1 matrix need no special
// case). Column m of the inverse holds the coefficients of the Lagrange
// polynomial that is 1 at x_m and 0 at every other point, got by dividing
// P(x) = prod (x - x_i) by (x - x_m) and scaling by the quotient's value
// at x_m. False when memory runs out.
bool InvertVandermonde(uint8_t* src, int k) {
  const gf::Tables& t = gf::Get();
  if (k == 1) return true;  // the matrix (1) is its own inverse
  uint8_t* c = static_cast<uint8_t*>(Allocate(k + 1, "c"));
  uint8_t* b = static_cast<uint8_t*>(Allocate(k, "b"));
  uint8_t* p = static_cast<uint8_t*>(Allocate(k, "p"));
  bool ok = c != nullptr && b != nullptr && p != nullptr;
  if (ok) {
    for (int i = 0; i < k; ++i) p[i] = src[i * k + 1];
    // P(x) = prod (x + p_i) (minus is plus in this field), lowest first.
    std::memset(c, 0, k + 1);
    c[0] = 1;
    for (int i = 0; i < k; ++i) {
      for (int j = i + 1; j > 0; --j) c[j] = c[j - 1] ^ t.mul[p[i]][c[j]];
      c[0] = t.mul[p[i]][c[0]];
    }
    for (int m = 0; m < k; ++m) {
      const uint8_t xm = p[m];
      b[k - 1] = 1;  // the quotient P(x) / (x - x_m) is monic of degree k - 1
      for (int j = k - 1; j > 0; --j) b[j - 1] = c[j] ^ t.mul[xm][b[j]];
      uint8_t value = 0;  // the quotient at x_m, by Horner
      for (int j = k - 1; j >= 0; --j) value = t.mul[value][xm] ^ b[j];
      const uint8_t scale = t.inverse[value];
      for (int j = 0; j < k; ++j) src[j * k + m] = t.mul[scale][b[j]];
    }
  }
  std::free(c);
  std::free(b);
  std::free(p);
  return ok;
}

// Gauss-Jordan inversion with full pivoting, in place. 0 on success.
int InvertMatrix(uint8_t* src, int k) {
  const gf::Tables& t = gf::Get();
  int indxc[256], indxr[256], ipiv[256];
  uint8_t id_row[256];
  std::memset(ipiv, 0, sizeof(int) * k);
  std::memset(id_row, 0, k);
  for (int col = 0; col < k; ++col) {
    int irow = -1, icol = -1;
    if (ipiv[col] != 1 && src[col * k + col] != 0) {
      irow = col;
      icol = col;
    } else {
      for (int row = 0; row < k && icol < 0; ++row) {
        if (ipiv[row] == 1) continue;
        for (int ix = 0; ix < k; ++ix) {
          if (ipiv[ix] == 0) {
            if (src[row * k + ix] != 0) {
              irow = row;
              icol = ix;
              break;
            }
          } else if (ipiv[ix] > 1) {
            std::fprintf(stderr, "singular matrix\n");
            return 1;
          }
        }
      }
      if (icol == -1) {
        std::fprintf(stderr, "XXX pivot not found!\n");
        return 1;
      }
    }
    ++ipiv[icol];
    if (irow != icol) {
      for (int ix = 0; ix < k; ++ix) std::swap(src[irow * k + ix], src[icol * k + ix]);
    }
    indxr[col] = irow;
    indxc[col] = icol;
    uint8_t* pivot_row = &src[icol * k];
    uint8_t c = pivot_row[icol];
    if (c == 0) {
      std::fprintf(stderr, "singular matrix 2\n");
      return 1;
    }
    if (c != 1) {
      c = t.inverse[c];
      pivot_row[icol] = 1;
      for (int ix = 0; ix < k; ++ix) pivot_row[ix] = t.mul[c][pivot_row[ix]];
    }
    // A pivot row that is a unit row leaves the other rows as they are.
    id_row[icol] = 1;
    if (std::memcmp(pivot_row, id_row, k) != 0) {
      for (int ix = 0; ix < k; ++ix) {
        if (ix == icol) continue;
        uint8_t* p = &src[ix * k];
        const uint8_t f = p[icol];
        if (f == 0) continue;
        p[icol] = 0;
        for (int j = 0; j < k; ++j) p[j] ^= t.mul[f][pivot_row[j]];
      }
    }
    id_row[icol] = 0;
  }
  for (int col = k - 1; col >= 0; --col) {
    if (indxr[col] < 0 || indxr[col] >= k) {
      std::fprintf(stderr, "AARGH, indxr[col] %d\n", indxr[col]);
    } else if (indxc[col] < 0 || indxc[col] >= k) {
      std::fprintf(stderr, "AARGH, indxc[col] %d\n", indxc[col]);
    } else if (indxr[col] != indxc[col]) {
      for (int row = 0; row < k; ++row) std::swap(src[row * k + indxr[col]], src[row * k + indxc[col]]);
    }
  }
  return 0;
}

// dst = row . src over k frames, zero coefficients skipped.
void DotRow(const uint8_t* row, const uint8_t* const* src, int k, uint8_t* dst, int len) {
  const uint8_t* used_src[256];
  uint8_t used_coeff[256];
  int used = 0;
  for (int j = 0; j < k; ++j) {
    if (row[j] == 0) continue;
    used_src[used] = src[j];
    used_coeff[used] = row[j];
    ++used;
  }
  gf::DotProduct(dst, used_src, used_coeff, used, len);
}

}  // namespace

wfec_parms* wfec_new(int k, int n) {
  if (k < 1 || k > n || k > kFieldSize + 1 || n > kFieldSize + 1) {
    std::fprintf(stderr, "Invalid parameters k %d n %d GF_SIZE %d\n", k, n, kFieldSize);
    return nullptr;
  }
  const gf::Tables& t = gf::Get();
  auto* code = static_cast<wfec_parms*>(Allocate(sizeof(wfec_parms), "new_code"));
  if (code == nullptr) return nullptr;
  code->k = k;
  code->n = n;
  code->enc_matrix = static_cast<uint8_t*>(Allocate(static_cast<size_t>(n) * k, "enc_matrix"));
  uint8_t* tmp = static_cast<uint8_t*>(Allocate(static_cast<size_t>(n) * k, "tmp_m"));
  if (code->enc_matrix == nullptr || tmp == nullptr) {
    std::free(tmp);
    std::free(code->enc_matrix);
    std::free(code);
    return nullptr;
  }
  code->magic = CheckWord(code);
  // The Vandermonde matrix on the points 0, a^0, a^1, ...: row 0 holds the
  // powers of 0 (0^0 = 1), row r the powers of a^(r - 1).
  std::memset(tmp, 0, static_cast<size_t>(n) * k);
  tmp[0] = 1;
  for (int row = 1; row < n; ++row) {
    for (int col = 0; col < k; ++col) tmp[row * k + col] = t.exp[gf::Mod255((row - 1) * col)];
  }
  if (!InvertVandermonde(tmp, k)) {
    std::free(tmp);
    std::free(code->enc_matrix);
    std::free(code);
    return nullptr;
  }
  // Rows below the top: the Vandermonde rows times the inverse of the top;
  // the top itself becomes the identity.
  for (int row = k; row < n; ++row) {
    for (int col = 0; col < k; ++col) {
      uint8_t acc = 0;
      for (int i = 0; i < k; ++i) acc ^= t.mul[tmp[row * k + i]][tmp[i * k + col]];
      code->enc_matrix[row * k + col] = acc;
    }
  }
  std::memset(code->enc_matrix, 0, static_cast<size_t>(k) * k);
  for (int i = 0; i < k; ++i) code->enc_matrix[i * k + i] = 1;
  std::free(tmp);
  return code;
}

void wfec_free(wfec_parms* code) {
  if (code == nullptr) return;
  if (code->magic != CheckWord(code)) {
    std::fprintf(stderr, "bad parameters to wfec_free\n");
    return;
  }
  std::free(code->enc_matrix);
  std::free(code);
}

int wfec_k(const wfec_parms* code) { return code->k; }
int wfec_n(const wfec_parms* code) { return code->n; }

uint8_t wfec_coefficient(const wfec_parms* code, int index, int j) {
  if (index < 0 || index >= code->n || j < 0 || j >= code->k) return 0;
  return code->enc_matrix[index * code->k + j];
}

void wfec_encode(const wfec_parms* code, const uint8_t* const* src, uint8_t* dst, int index, int len) {
  if (index < 0 || index >= code->n) {
    std::fprintf(stderr, "Invalid index %d (max %d)\n", index, code->n - 1);
    return;
  }
  if (len <= 0) return;
  if (index < code->k) {
    std::memcpy(dst, src[index], len);
    return;
  }
  DotRow(&code->enc_matrix[index * code->k], src, code->k, dst, len);
}

int wfec_decode(const wfec_parms* code, uint8_t** pkt, int* index, int len) {
  const int k = code->k;
  // Put every received source frame at its own position.
  for (int i = 0; i < k;) {
    if (index[i] < 0) {
      std::fprintf(stderr, "decode: invalid index %d (max %d)\n", index[i], code->n - 1);
      return 1;
    }
    if (index[i] >= k || index[i] == i) {
      ++i;
      continue;
    }
    const int c = index[i];
    if (index[c] == c) return 1;  // the same source frame twice
    std::swap(index[i], index[c]);
    std::swap(pkt[i], pkt[c]);
  }
  bool all_sources = true;
  for (int i = 0; i < k; ++i) all_sources = all_sources && index[i] < k;
  if (all_sources) return 0;

  uint8_t* matrix = static_cast<uint8_t*>(Allocate(static_cast<size_t>(k) * k, "dec_matrix"));
  if (matrix == nullptr) return 1;
  std::memset(matrix, 0, static_cast<size_t>(k) * k);
  for (int i = 0; i < k; ++i) {
    if (index[i] < k) {
      matrix[i * k + i] = 1;
    } else if (index[i] < code->n) {
      std::memcpy(&matrix[i * k], &code->enc_matrix[index[i] * k], k);
    } else {
      std::fprintf(stderr, "decode: invalid index %d (max %d)\n", index[i], code->n - 1);
      std::free(matrix);
      return 1;
    }
  }
  if (InvertMatrix(matrix, k) != 0) {
    std::free(matrix);
    return 1;
  }
  int missing = 0;
  for (int i = 0; i < k; ++i) missing += index[i] >= k;
  const size_t frame_len = len > 0 ? static_cast<size_t>(len) : 0;
  uint8_t* rebuilt = static_cast<uint8_t*>(Allocate(frame_len * missing, "new pkt buffer"));
  if (rebuilt == nullptr) {
    std::free(matrix);
    return 1;
  }
  // Compute every missing source before overwriting any received frame:
  // each one needs all k received frames as they arrived.
  int slot = 0;
  for (int i = 0; i < k; ++i) {
    if (index[i] < k) continue;
    DotRow(&matrix[i * k], pkt, k, rebuilt + frame_len * slot, len);
    ++slot;
  }
  slot = 0;
  for (int i = 0; i < k; ++i) {
    if (index[i] < k) continue;
    std::memcpy(pkt[i], rebuilt + frame_len * slot, frame_len);
    ++slot;
  }
  std::free(rebuilt);
  std::free(matrix);
  return 0;
}

namespace wfec_detail {

void FailAllocationForTest(int nth) { g_fail_countdown.store(nth < 0 ? 0 : nth, std::memory_order_relaxed); }

}  // namespace wfec_detail

}  // namespace avqos_transfer
