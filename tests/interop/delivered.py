"""Reading delivered messages the way a mail program does, with Python's email parser."""
from email import policy
from email.parser import BytesParser


def parse_clean(raw):
    """The parsed message; fails when the parser reports a defect in any part or header."""
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    problems = []
    for part in msg.walk():
        problems += [f"{part.get_content_type()}: {d!r}" for d in part.defects]
        for name, value in part.items():
            problems += [f"{name}: {d!r}" for d in getattr(value, "defects", ())]
    assert not problems, "\n".join(problems) + "\n\n" + raw.decode("utf-8", "replace")[:4000]
    return msg


def leaves(msg):
    """(content type, file name, decoded bytes) of every part that is not a container."""
    return [(p.get_content_type(), p.get_filename(), p.get_payload(decode=True))
            for p in msg.walk() if not p.is_multipart()]


def text_of(payload):
    """Decoded text with line ends made uniform (the Maildir stores LF, the wire CRLF)."""
    return payload.replace(b"\r\n", b"\n").rstrip(b"\n")
