#!/usr/bin/python3
"""Independent reference for the erasure code's repair frames.

Reads lines "k n hexdata..." (k source frames of equal length, concatenated)
and writes, per line, the n - k repair frames in hex, concatenated. The
frames come from python3-zfec (Debian), which implements the published
systematic Vandermonde construction over GF(2^8) with x^8+x^4+x^3+x^2+1;
a small GF(2^8) model in this file computes them too, and the two must
agree. Without zfec the model alone answers (and says so on stderr).
"""
import sys
from functools import reduce

EXP = [0] * 510
LOG = [0] * 256
x = 1
for i in range(255):
    EXP[i] = x
    LOG[x] = i
    x <<= 1
    if x & 0x100:
        x ^= 0x11D
for i in range(255, 510):
    EXP[i] = EXP[i - 255]


def mul(a, b):
    return 0 if a == 0 or b == 0 else EXP[LOG[a] + LOG[b]]


def inv(a):
    return EXP[255 - LOG[a]]


def invert(m):
    n = len(m)
    a = [row[:] + [1 if i == j else 0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c])
        a[c], a[p] = a[p], a[c]
        f = inv(a[c][c])
        a[c] = [mul(f, v) for v in a[c]]
        for r in range(n):
            if r != c and a[r][c]:
                g = a[r][c]
                a[r] = [v ^ mul(g, w) for v, w in zip(a[r], a[c])]
    return [row[n:] for row in a]


def model_repairs(k, n, blocks):
    vdm = [[1 if j == 0 else 0 for j in range(k)]]
    vdm += [[EXP[((r - 1) * j) % 255] for j in range(k)] for r in range(1, n)]
    top = invert(vdm[:k])
    out = []
    for r in range(k, n):
        row = [reduce(lambda a, b: a ^ b, (mul(vdm[r][t], top[t][j]) for t in range(k)), 0) for j in range(k)]
        size = len(blocks[0])
        out.append(bytes(reduce(lambda a, b: a ^ b, (mul(row[j], blocks[j][i]) for j in range(k)), 0)
                         for i in range(size)))
    return out


try:
    import zfec
except ImportError:
    zfec = None
    print("rs_oracle: python3-zfec missing, model only", file=sys.stderr)

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    k, n, data = int(parts[0]), int(parts[1]), bytes.fromhex(parts[2])
    size = len(data) // k
    blocks = [data[i * size:(i + 1) * size] for i in range(k)]
    mine = model_repairs(k, n, blocks)
    if zfec is not None:
        theirs = zfec.Encoder(k, n).encode(blocks)[k:]
        if list(theirs) != mine:
            print("rs_oracle: zfec and the model disagree for k=%d n=%d" % (k, n), file=sys.stderr)
            sys.exit(2)
    print(b"".join(mine).hex())
