#!/usr/bin/python3
"""Prints a JSON summary of a saved e-mail, parsed by Python's email package."""
import base64
import json
import sys
from email import policy
from email.parser import BytesParser


def main():
    with open(sys.argv[1], "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    headers = {}
    for name in ("Subject", "From", "To", "Cc", "Bcc", "Date", "Content-Type", "MIME-Version"):
        if msg[name] is not None:
            headers[name] = str(msg[name])
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "disposition": part.get_content_disposition() or "",
            "filename": part.get_filename() or "",
            "content_id": part.get("Content-ID", ""),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        data = part.get_payload(decode=True) or b""
        entry["data_b64"] = base64.b64encode(data).decode()
        entry["size"] = len(data)
        parts.append(entry)
    json.dump({"headers": headers, "multipart": msg.is_multipart(),
               "content_type": msg.get_content_type(), "parts": parts}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
