#!/usr/bin/python3
"""Known answers for answers to reset, one line per ATR given in hex.

For each ATR (hex digits, blanks allowed, one argument each) prints
    ta1=<n|-1> t0=<0|1> t1=<0|1> ifsc=<n|-1> bwi=<n|-1> tck=<0|1> bwt=<ms|-1>
TA1, the protocols, the checksum and the TA and TB that follow the first TD
(from TD2 on) naming T=1 come from python3-pyscard's ATR parser. bwt is
twice the block waiting time of ISO/IEC 7816-3,
    BWT = 11 etu + 2^BWI * 960 * 372 / f,  etu = Fi / (Di * f),  f = fmax,
in milliseconds, truncated and at least 5000; -1 where Fi, Di or fmax is
reserved for future use. Without TA1, Fi 372, Di 1 and fmax 5 MHz apply;
without a T=1 TB (or with BWI above 9), BWI 4.
"""
import sys
from fractions import Fraction

from smartcard.ATR import ATR

FI = {0: (372, 4), 1: (372, 5), 2: (558, 6), 3: (744, 8), 4: (1116, 12), 5: (1488, 16),
      6: (1860, 20), 9: (512, 5), 10: (768, Fraction(15, 2)), 11: (1024, 10), 12: (1536, 15),
      13: (2048, 20)}
DI = {1: 1, 2: 2, 3: 4, 4: 8, 5: 16, 6: 32, 7: 64, 8: 12, 9: 20}


def t1_parameters(atr):
    """TA and TB after the first TDi (i >= 2) that names T=1."""
    for j in range(1, len(atr.TD)):
        td = atr.TD[j]
        if td is not None and td & 0x0F == 1:
            ta = atr.TA[j + 1] if j + 1 < len(atr.TA) else None
            tb = atr.TB[j + 1] if j + 1 < len(atr.TB) else None
            return ta, tb
    return None, None


def bwt_ms(ta1, tb):
    fi_index, di_index = (ta1 >> 4, ta1 & 0x0F) if ta1 is not None else (1, 1)
    if fi_index not in FI or di_index not in DI:
        return -1
    fi, fmax = FI[fi_index]
    di = DI[di_index]
    bwi = tb >> 4 if tb is not None and tb >> 4 <= 9 else 4
    f = Fraction(fmax) * 1000000
    etu = Fraction(fi) / (di * f)
    bwt = 11 * etu + Fraction(2 ** bwi * 960 * 372) / f
    return max(5000, int(2 * bwt * 1000))


def main(args):
    for text in args:
        atr = ATR([int(b, 16) for b in text.split()])
        ta1 = atr.getTA1()
        ta, tb = t1_parameters(atr)
        tck = 1 if not atr.hasChecksum or atr.checksumOK else 0
        print("ta1=%d t0=%d t1=%d ifsc=%d bwi=%d tck=%d bwt=%d" % (
            -1 if ta1 is None else ta1, 1 if atr.isT0Supported() else 0, 1 if atr.isT1Supported() else 0,
            -1 if ta is None else ta, -1 if tb is None else tb >> 4, tck, bwt_ms(ta1, tb)))


if __name__ == "__main__":
    main(sys.argv[1:])
