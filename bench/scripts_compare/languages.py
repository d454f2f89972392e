"""The documents of the comparison: one source text per script, its faces and how to set it."""

import subprocess
from dataclasses import dataclass, field


@dataclass(frozen=True)
class Lang:
    code: str  # the text's file name under texts/, and the document's name
    name: str  # the script and language, as the tables name it
    face: str  # the script's Noto face
    rtl: bool = False
    spaceless: bool = False  # words come from ICU's word boundaries, not from spaces
    tex: str = ""  # babel's locale tag; "" where no TeX engine can set the script
    cjk: bool = False  # set in LibreOffice's Asian slot (else the complex or western one)
    complex: bool = False  # LibreOffice's complex text slot (right-to-left and Indic-like)
    extra_faces: tuple = field(default_factory=tuple)  # more cairo pages in these faces


LANGS = [
    Lang("he", "Hebrew", "Noto Sans Hebrew", rtl=True, tex="he", complex=True),
    Lang("he-mixed", "Hebrew (mixed)", "Noto Sans Hebrew", rtl=True, tex="he", complex=True,
         extra_faces=("Noto Serif Hebrew", "DejaVu Sans")),
    Lang("yi", "Yiddish", "Noto Sans Hebrew", rtl=True, tex="yi", complex=True),
    Lang("ar", "Arabic", "Noto Naskh Arabic", rtl=True, tex="ar", complex=True),
    Lang("ar-mixed", "Arabic (mixed)", "Noto Naskh Arabic", rtl=True, tex="ar", complex=True,
         extra_faces=("Noto Sans Arabic",)),
    Lang("fa", "Persian", "Noto Naskh Arabic", rtl=True, tex="fa", complex=True),
    Lang("fa-mixed", "Persian (mixed)", "Noto Naskh Arabic", rtl=True, tex="fa", complex=True,
         extra_faces=("Noto Sans Arabic",)),
    Lang("ur", "Urdu", "Noto Naskh Arabic", rtl=True, tex="ur", complex=True),
    Lang("syr", "Syriac", "Noto Sans Syriac", rtl=True, tex="syr", complex=True),
    Lang("hy", "Armenian", "Noto Sans Armenian", tex="hy"),
    Lang("ta", "Tamil", "Noto Sans Tamil", tex="ta", complex=True),
    Lang("bn", "Bengali", "Noto Sans Bengali", tex="bn", complex=True),
    Lang("gu", "Gujarati", "Noto Sans Gujarati", tex="gu", complex=True),
    Lang("te", "Telugu", "Noto Sans Telugu", tex="te", complex=True),
    Lang("ml", "Malayalam", "Noto Sans Malayalam", tex="ml", complex=True),
    Lang("si", "Sinhala", "Noto Sans Sinhala", tex="si", complex=True),
    Lang("vi", "Vietnamese", "Noto Sans", tex="vi"),
    Lang("am", "Ethiopic (Amharic)", "Noto Sans Ethiopic", tex="am"),
    Lang("km", "Khmer", "Noto Sans Khmer", spaceless=True, tex="km", complex=True),
    Lang("lo", "Lao", "Noto Sans Lao", spaceless=True, tex="lo", complex=True),
    Lang("my", "Burmese", "Noto Sans Myanmar", spaceless=True, tex="my", complex=True),
    Lang("bo", "Tibetan", "Noto Serif Tibetan", spaceless=True, tex="bo", complex=True),
    Lang("mn", "Mongolian", "Noto Sans Mongolian", tex="mn", complex=True),
    Lang("th", "Thai", "Noto Sans Thai", spaceless=True, tex="th", complex=True),
    Lang("hi", "Devanagari (Hindi)", "Noto Sans Devanagari", tex="hi", complex=True),
    Lang("ja", "Japanese", "Noto Sans CJK JP", spaceless=True, tex="ja", cjk=True),
    Lang("zh", "Chinese", "Noto Sans CJK SC", spaceless=True, tex="zh-Hans", cjk=True),
    Lang("ko", "Korean", "Noto Sans CJK KR", tex="ko", cjk=True),
    Lang("ru", "Russian", "Noto Sans", tex="ru"),
    Lang("el", "Greek", "Noto Sans", tex="el"),
    Lang("en", "English", "Noto Sans", tex="en"),
]

BY_CODE = {lang.code: lang for lang in LANGS}


def font_file(family: str, bold: bool = False) -> tuple[str, int]:
    """The file and face index fontconfig gives for a family (and whether it really is bold)."""
    pattern = f"{family}:style={'Bold' if bold else 'Regular'}"
    out = subprocess.run(["fc-match", "-f", "%{file}|%{index}|%{family[0]}|%{weight}", pattern],
                         capture_output=True, text=True, check=True).stdout
    path, index, found, weight = out.split("|")
    if found != family or (bold and int(weight) < 150):
        return "", 0
    return path, int(index)
