#!/usr/bin/env python3
"""Writes the C++ table of binary-image cases that configSetBinaryTest.cpp
checks: byte fields, bit fields and byte arrays read from and written into
random images. Expected values come from int.from_bytes / int.to_bytes
(big-endian), and whether a field fits is decided with Python's unbounded
integers, so that no 32-bit wrap can hide in the expectation.

    genBinaryCases.py <output.cpp>
"""
import random
import sys

U32 = 2**32 - 1
rng = random.Random(20261216)


def hexs(data):
    return '"' + data.hex().upper() + '"'


def geometry():
    count = rng.randint(1, 4)
    size = rng.choice([1, 2, 3, 4, 5, 8, 16])
    image = bytes(rng.randrange(256) for _ in range(count * size))
    return count, size, image


def pick_page(count, size):
    # Mostly pages inside the image; some just outside, some that land on
    # page 0 or 1 when page x pageSize is taken modulo 2^32.
    choice = rng.randrange(10)
    if choice < 6:
        return rng.randrange(count)
    if choice == 6:
        return count
    if choice == 7:
        return U32
    wrap = (2**32 + size - 1) // size  # smallest page with page x size >= 2^32
    return min(U32, wrap + rng.randrange(2))


def pick_byte(size):
    choice = rng.randrange(10)
    if choice < 8:
        return rng.randrange(size)
    return rng.choice([size, U32, U32 - rng.randrange(4)])


def value32():
    return rng.choice([rng.randrange(2**32), rng.randrange(256), U32, 0])


def byte_cases(n):
    rows = []
    for _ in range(n):
        count, psize, image = geometry()
        page, byte = pick_page(count, psize), pick_byte(psize)
        size = rng.choice([1, 2, 3, 4, 1, 2, 3, 4, 0, 5, U32])
        if rng.randrange(10) < 7 and psize >= 4:
            # A field that fits, to check the numbers.
            page, size = rng.randrange(count), rng.randint(1, 4)
            byte = rng.randint(0, psize - size)
        offset = page * psize + byte
        ok = 1 <= size <= 4 and byte < psize and byte + size <= psize and offset + size <= len(image)
        put = value32()
        value, after, changed = 0, image, False
        if ok:
            old = int.from_bytes(image[offset:offset + size], 'big')
            value = old
            if rng.randrange(5) == 0:
                # The stored number again, with bits above the field set now and then.
                put = (old | (rng.randrange(2**32) << (8 * size))) & U32
            new = put & ((1 << (8 * size)) - 1)
            changed = new != old
            after = image[:offset] + new.to_bytes(size, 'big') + image[offset + size:]
        rows.append('{%d, %d, %s, %d, %d, %d, %s, %d, %d, %s, %s}' % (
            count, psize, hexs(image), page, byte, size, str(ok).lower(), value, put,
            hexs(after), str(changed).lower()))
    return rows


def bit_cases(n):
    rows = []
    for _ in range(n):
        count, psize, image = geometry()
        page, byte = pick_page(count, psize), pick_byte(psize)
        if rng.randrange(8):
            bits = rng.randint(1, 32)
            bit = rng.randint(0, 32 - bits) if rng.randrange(6) else rng.randint(33 - bits, 40)
        else:
            bits, bit = rng.choice([(0, 0), (0, 5), (33, 0), (U32, 1), (1, U32), (U32, U32)])
        if rng.randrange(10) < 7 and psize >= 4:
            page = rng.randrange(count)
            byte = rng.randint(0, psize - (bit + bits + 7) // 8) if 1 <= bits and bit + bits <= 32 else byte
        offset = page * psize + byte
        ok = False
        value, after, changed = 0, image, False
        put = value32()
        if 1 <= bits and bit + bits <= 32:
            count_bytes = (bit + bits + 7) // 8
            ok = (byte < psize and byte + count_bytes <= psize
                  and offset + count_bytes <= len(image))
        if ok:
            number = int.from_bytes(image[offset:offset + count_bytes], 'big')
            value = (number >> bit) & ((1 << bits) - 1)
            mask = ((1 << bits) - 1) << bit
            if rng.randrange(5) == 0:
                put = (value | (rng.randrange(2**32) << bits)) & U32
            new = (put << bit) & mask
            changed = (number & mask) != new
            merged = (number & ~mask) | new
            after = (image[:offset] + merged.to_bytes(count_bytes, 'big')
                     + image[offset + count_bytes:])
        rows.append('{%d, %d, %s, %d, %d, %d, %d, %s, %d, %d, %s, %s}' % (
            count, psize, hexs(image), page, byte, bit, bits, str(ok).lower(), value, put,
            hexs(after), str(changed).lower()))
    return rows


def array_cases(n):
    rows = []
    for _ in range(n):
        count, psize, image = geometry()
        page, byte = pick_page(count, psize), pick_byte(psize)
        size = rng.choice([rng.randint(1, psize), rng.randint(1, len(image) + 2), 0, U32])
        if rng.randrange(10) < 7:
            page, byte = rng.randrange(count), rng.randrange(psize)
            size = rng.randint(1, len(image) - page * psize - byte)
        offset = page * psize + byte
        fits = byte < psize and size >= 1 and offset + size <= len(image)
        # The written bytes: mostly no longer than the field, now and then
        # longer; sometimes the bytes already there.
        length = rng.randint(0, min(size, 40)) if size else rng.randint(0, 2)
        if rng.randrange(6) == 0:
            length += 1
        if fits and rng.randrange(4) == 0:
            data = image[offset:offset + min(length, size)]
        else:
            data = bytes(rng.randrange(256) for _ in range(length))
        got = image[offset:offset + size] if fits else b''
        put_ok = fits and len(data) <= size
        after, changed = image, False
        if put_ok:
            field = data + bytes(size - len(data))
            changed = field != image[offset:offset + size]
            after = image[:offset] + field + image[offset + size:]
        rows.append('{%d, %d, %s, %d, %d, %d, %s, %s, %s, %s, %s, %s}' % (
            count, psize, hexs(image), page, byte, size, str(fits).lower(), hexs(got),
            hexs(data), str(put_ok).lower(), hexs(after), str(changed).lower()))
    return rows


def main():
    out = sys.argv[1]
    parts = ['// Generated by genBinaryCases.py; do not edit.',
             '#include "binaryCases.h"', '',
             'const ByteFieldCase kByteFieldCases[] = {']
    parts += ['    ' + r + ',' for r in byte_cases(400)]
    parts += ['};', 'const std::size_t kByteFieldCaseCount = sizeof(kByteFieldCases) / sizeof(kByteFieldCases[0]);', '',
              'const BitFieldCase kBitFieldCases[] = {']
    parts += ['    ' + r + ',' for r in bit_cases(600)]
    parts += ['};', 'const std::size_t kBitFieldCaseCount = sizeof(kBitFieldCases) / sizeof(kBitFieldCases[0]);', '',
              'const ArrayCase kArrayCases[] = {']
    parts += ['    ' + r + ',' for r in array_cases(400)]
    parts += ['};', 'const std::size_t kArrayCaseCount = sizeof(kArrayCases) / sizeof(kArrayCases[0]);', '']
    with open(out, 'w') as f:
        f.write('\n'.join(parts))


if __name__ == '__main__':
    main()
