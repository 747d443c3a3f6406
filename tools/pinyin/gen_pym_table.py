#!/usr/bin/env python3
"""Generates src/catalogue/PymTable.cpp, the data behind fGetPym.

README: the table is built from Debian's golang-github-mozillazg-go-pinyin-dev package. To
reproduce the committed file exactly, run from the project root

    python3 tools/pinyin/gen_pym_table.py

and to verify that the committed file is what this script makes (exit status 1 on a difference)

    python3 tools/pinyin/gen_pym_table.py --check

What it writes:
  * kPymSyllables: 405 toneless syllables numbered from 1, u-umlaut written v: the syllables the
    table uses in alphabetical order (400 of them), then jv, qv, xv, lv, nv.
  * kPymTable: for every GBK double-byte code (lead 0x81-0xFE, trail 0x40-0xFE) the number of the
    character's first (most common) reading, 0 when it has none. Rows 0xA1-0xA9 (the symbol area)
    stay all zero; fGetPym handles the symbols itself.
"""

import argparse
import re
import sys
import unicodedata
from pathlib import Path

DEFAULT_DICT = "/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go"
ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "src" / "catalogue" / "PymTable.cpp"

LEAD_FIRST, LEAD_LAST = 0x81, 0xFE
TRAIL_FIRST, TRAIL_LAST = 0x40, 0xFE
ROW = TRAIL_LAST - TRAIL_FIRST + 1  # 191
ROWS = LEAD_LAST - LEAD_FIRST + 1  # 126
SYMBOL_ROWS = range(0xA1, 0xAA)

# Readings the clerks expect where the data's first reading is another one, and characters that
# must give nothing. None = no entry. Every telling character is listed, also those the data already
# gets right, so that a newer data file cannot quietly change them.
OVERRIDES = {
    "苹": "ping", "果": "guo", "香": "xiang", "蕉": "jiao", "西": "xi", "红": "hong", "柿": "shi",
    "土": "tu", "豆": "dou",
    "长": "zhang", "重": "zhong", "行": "hang", "藏": "cang", "单": "dan", "曾": "ceng", "乐": "le",
    "覃": "tan", "区": "qu", "薄": "bao", "柏": "bai", "卜": "bu", "朴": "pu",
    "给": None,
    # the characters of the worked examples (A级苹果, 红富士 5kg, 鸡蛋(散装), β-胡萝卜, ①号)
    "级": "ji", "富": "fu", "士": "shi", "鸡": "ji", "蛋": "dan", "散": "san", "装": "zhuang",
    "胡": "hu", "萝": "luo", "号": "hao",
}

# Interjection and dialect syllables that would push the list past 400. A character reading only
# one of these takes the first listed syllable with the same initial, so its initial is kept.
FOLDED = {"hm", "m", "n", "ng", "hng", "fiao", "eng", "den", "nun", "rua"}

TAIL = ["jv", "qv", "xv", "lv", "nv"]
MAIN_COUNT = 400


def toneless(reading):
    s = unicodedata.normalize("NFD", reading.strip()).replace("u\u0308", "v")
    return "".join(ch for ch in s if not unicodedata.combining(ch)).lower()


def load_dict(path):
    text = Path(path).read_text(encoding="utf-8")
    readings = {}
    for m in re.finditer(r'0x([0-9A-Fa-f]+):\s*"([^"]*)"', text):
        readings[int(m.group(1), 16)] = [toneless(r) for r in m.group(2).split(",") if r.strip()]
    if not readings:
        sys.exit(f"no readings found in {path}")
    return readings


def gbk_char(lead, trail):
    try:
        c = bytes([lead, trail]).decode("gbk")
    except UnicodeDecodeError:
        return None
    return c if len(c) == 1 else None


def build(dict_path):
    readings = load_dict(dict_path)

    # Pass 1: the reading each code takes.
    chosen = {}
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        if lead in SYMBOL_ROWS:
            continue
        for trail in range(TRAIL_FIRST, TRAIL_LAST + 1):
            c = gbk_char(lead, trail)
            if c is None:
                continue
            if c in OVERRIDES:
                syl = OVERRIDES[c]
            else:
                rs = readings.get(ord(c), [])
                usable = [r for r in rs if r not in FOLDED]
                syl = usable[0] if usable else (rs[0] if rs else None)
            if syl is not None:
                chosen[(lead, trail)] = syl

    missing = [c for c in OVERRIDES if gbk_char(*c.encode("gbk")) != c]
    if missing:
        sys.exit(f"override characters outside GBK: {missing}")

    main = sorted({s for s in chosen.values() if s not in FOLDED and s not in TAIL})
    if len(main) != MAIN_COUNT:
        sys.exit(f"expected {MAIN_COUNT} syllables before the v-syllables, found {len(main)}")
    syllables = main + TAIL
    number = {s: i + 1 for i, s in enumerate(syllables)}
    for s in FOLDED:
        number[s] = next(i + 1 for i, m in enumerate(syllables) if m[0] == s[0])

    table = [0] * (ROWS * ROW)
    for (lead, trail), syl in chosen.items():
        table[(lead - LEAD_FIRST) * ROW + (trail - TRAIL_FIRST)] = number[syl]

    # The telling rows must hold whatever the data says.
    for c, syl in OVERRIDES.items():
        lead, trail = c.encode("gbk")
        got = table[(lead - LEAD_FIRST) * ROW + (trail - TRAIL_FIRST)]
        want = 0 if syl is None else number[syl]
        assert got == want, (c, got, want)
    assert syllables[:3] == ["a", "ai", "an"] and syllables[400:] == TAIL and len(syllables) == 405
    return syllables, table


def render(syllables, table):
    out = []
    out.append("// Generated by tools/pinyin/gen_pym_table.py from Debian's go-pinyin data. Do not edit;")
    out.append("// re-run the script instead.")
    out.append("// clang-format off")
    out.append('#include "catalogue/PymTable.h"')
    out.append("")
    out.append("namespace pym {")
    out.append("")
    out.append("const std::array<const char*, kSyllableCount + 1> kPymSyllables = {")
    out.append('    "",')
    line = "   "
    for i, s in enumerate(syllables):
        item = f' "{s}",'
        if len(line) + len(item) > 100:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    out.append("")
    filled = sum(1 for v in table if v)
    out.append(f"// {filled} codes have a reading.")
    out.append("const std::array<std::uint16_t, kTableSize> kPymTable = {")
    for r in range(ROWS):
        row = table[r * ROW:(r + 1) * ROW]
        out.append(f"/* {LEAD_FIRST + r:02X} */ " + ",".join(str(v) for v in row) + ",")
    out.append("};")
    out.append("")
    out.append("} // namespace pym")
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dict", default=DEFAULT_DICT, help="go-pinyin pinyin_dict.go")
    ap.add_argument("--out", default=str(DEFAULT_OUT), help="file to write or to check")
    ap.add_argument("--check", action="store_true", help="compare with --out instead of writing it")
    args = ap.parse_args()

    text = render(*build(args.dict))
    out = Path(args.out)
    if args.check:
        if not out.exists() or out.read_text(encoding="utf-8") != text:
            print(f"{out} differs from what {Path(__file__).name} generates", file=sys.stderr)
            return 1
        print(f"{out} is up to date")
        return 0
    out.write_text(text, encoding="utf-8")
    print(f"wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
