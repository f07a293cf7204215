"""Checks of a message's form against RFC 5322 and RFC 2045 for the tests' SMTP sink.

check(raw) gives the message's Message-ID and the defects found; record(folder, raw) adds one
line to FOLDER/received.jsonl for every message (its Message-ID, Subject and defects) and each
defect to FOLDER/defects, which the C++ harness turns into a test failure.
"""
import json
import os
import re
from email import message_from_bytes
from email.policy import compat32

_ATEXT = r"[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]"
_DOT_ATOM = r"%s+(?:\.%s+)*" % (_ATEXT, _ATEXT)
_NO_FOLD_LITERAL = r"\[[\x21-\x5a\x5e-\x7e]*\]"
MSG_ID = re.compile(r"<%s@(?:%s|%s)>" % (_DOT_ATOM, _DOT_ATOM, _NO_FOLD_LITERAL))
# date-time without the obsolete forms: the zone is numeric.
DATE = re.compile(r"(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun),\s*)?\d{1,2}\s+"
                  r"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\s+\d{4}\s+"
                  r"\d{2}:\d{2}(?::\d{2})?\s+[+-]\d{4}")
# At most once in a message (RFC 5322 3.6, RFC 2045 for MIME-Version).
UNIQUE = ("Date", "From", "Sender", "Reply-To", "To", "Cc", "Bcc", "Message-ID", "In-Reply-To",
          "References", "Subject", "MIME-Version")
# At most once in each part (RFC 2045, RFC 2183).
UNIQUE_IN_PART = ("Content-Type", "Content-Transfer-Encoding", "Content-ID", "Content-Disposition")
META_CHARSET = re.compile(rb"<meta[^>]*charset\s*=\s*[\"']?([A-Za-z0-9_:.-]+)", re.IGNORECASE)


def _value(text):
    """A header's value unfolded, without the blanks around it."""
    return re.sub(r"\r?\n[ \t]", " ", text).strip()


def _charset_name(name):
    n = name.lower().replace("_", "-")
    return {"utf8": "utf-8", "latin1": "iso-8859-1", "latin-1": "iso-8859-1"}.get(n, n)


def _line_defects(raw):
    defects = []
    lines = raw.split(b"\r\n")
    for number, line in enumerate(lines, 1):
        if b"\n" in line or b"\r" in line:
            defects.append("line %d has a CR or LF that is not part of CR LF" % number)
            break
    for number, line in enumerate(lines, 1):
        if len(line) > 998:
            defects.append("line %d is %d characters long (more than 998)" % (number, len(line)))
            break
    return defects


def check(raw):
    """(Message-ID or None, [defects]) of the raw bytes of one message."""
    return _check(message_from_bytes(raw, policy=compat32), raw)


def _check(msg, raw):
    defects = _line_defects(raw)
    for name in UNIQUE:
        n = len(msg.get_all(name) or [])
        if n > 1:
            defects.append("%s appears %d times" % (name, n))
    for name in ("Date", "From"):
        if not msg.get_all(name):
            defects.append("no %s" % name)
    message_id = None
    ids = msg.get_all("Message-ID") or []
    if not ids:
        defects.append("no Message-ID")
    else:
        message_id = _value(ids[0])
        if not MSG_ID.fullmatch(message_id):
            defects.append("Message-ID %r is no msg-id" % message_id)
    version = msg.get_all("MIME-Version") or []
    if not version:
        defects.append("no MIME-Version")
    elif _value(version[0]) != "1.0":
        defects.append("MIME-Version is %r, not 1.0" % _value(version[0]))
    for date in msg.get_all("Date") or []:
        if not DATE.fullmatch(_value(date)):
            defects.append("Date %r is no date-time with a numeric zone" % _value(date))
    for part in msg.walk():
        for name in UNIQUE_IN_PART:
            n = len(part.get_all(name) or [])
            if n > 1:
                defects.append("%s appears %d times in a part" % (name, n))
        for cid in part.get_all("Content-ID") or []:
            if not MSG_ID.fullmatch(_value(cid)):
                defects.append("Content-ID %r is no msg-id" % _value(cid))
        if part.get_content_type() == "text/html":
            declared = part.get_content_charset()
            body = part.get_payload(decode=True) or b""
            meta = META_CHARSET.search(body)
            if declared and meta and _charset_name(meta.group(1).decode()) != _charset_name(declared):
                defects.append("an HTML part in %s says %s in its meta" % (declared, meta.group(1).decode()))
    return message_id, defects


def record(folder, raw):
    """Checks one message the sink took and notes it in the folder; gives its defects."""
    msg = message_from_bytes(raw, policy=compat32)
    message_id, defects = _check(msg, raw)
    subject = msg.get("Subject", "")
    with open(os.path.join(folder, "received.jsonl"), "a") as f:
        f.write(json.dumps({"message_id": message_id, "subject": _value(str(subject)),
                            "defects": defects}) + "\n")
    if defects:
        with open(os.path.join(folder, "defects"), "a") as f:
            for d in defects:
                f.write("%s (Subject: %s)\n" % (d, _value(str(subject))))
    return defects
