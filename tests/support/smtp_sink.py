#!/usr/bin/python3
"""SMTP server on 127.0.0.1 for tests.

It saves each accepted message to DIR/messages/NNNN.eml (raw bytes) with NNNN.json beside it
(envelope and the authenticated user), numbered on after the highest number already there, logs
every AUTH command to DIR/auth.log (mechanism and whether the session was encrypted; never the
secret), and writes the port to DIR/ready once it listens. With --stall-at DATA it saves each
message, adds a line to DIR/stalled and waits --stall-seconds, or with --stall-until-release until DIR/release
exists (other sessions go on), before it answers; --stall-at RCPT waits so before each RCPT TO's answer.
With --close-at SAVED it saves each message and closes the connection instead of the answer
(--close-with-reset: resets it; --close-after SECONDS: that long after the message, as a path
that gives up on a slow reply); with --refuse-after-close SECONDS the first such close (or the
reset of --reset-in-message) also stops
the listening for that long, after which the sink listens on the same port again and takes every
message (DIR/relistened tells it). --reset-in-message BYTES: the first session that sends a message
has that many bytes of it read, then its connection reset (the first --reset-times sessions, 1 by
default); the later ones go on. --stop-reading-in-message BYTES: every session that sends a message
(the first --stop-reading-times, 0 for every one) has that many bytes of it read, writes DIR/stalled,
and is never read again (with --half-close the sink then closes its side of the connection).
--receive-buffer BYTES: each connection's kernel receive buffer (SO_RCVBUF). --silent-tls: once
TLS is up nothing is answered. --inject-after-starttls: the answer to STARTTLS goes in one write
with replies after it, as a man in the middle would add them, and once TLS is up every command is
answered 554. --reply-at GREETING answers --reply instead of the greeting and closes the
connection; --reply-at STARTTLS answers it to STARTTLS, --reply-at EHLO to EHLO and HELO. --reply-hex: the
same reply as bytes in hexadecimal, any bytes a hostile server may send (CR LF added). --fault-times N: only the first N sessions
meet --close-at, --inject-after-starttls or --reply-at GREETING or STARTTLS (0, the default: every one). --reject-non-fqdn-helo: RCPT TO is answered 504 when EHLO/HELO gave
neither a name with a dot nor an address literal (as Postfix's reject_non_fqdn_helo_hostname).
--size BYTES: the SIZE announced and enforced. --garble-after-message: once a message over TLS is saved, a TLS
record that does not decrypt goes on the connection instead of the answer (--garble-at SAVED; --garble-at RCPT:
instead of the answer to RCPT TO). --close-at GREETED: the greeting goes, the client's first command is left
unread and the connection closes (the client's kernel sees a reset). --long-reply BYTES: the --reply-at reply
comes after continuation lines of its code, that many bytes of them. Each DATA and QUIT command is a line of DIR/commands.log.
Every message that reaches the end of DATA is checked against RFC 5322 and 2045 (smtp_rfc.py): one
line in DIR/received.jsonl each, and each defect in DIR/defects.
Server certificates come from a test CA made with openssl in DIR (or from --ca-cert and --ca-key).
"""
import argparse
import asyncio
import base64
import json
import os
import re
import select
import signal
import socket
import ssl
import struct
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

import smtp_rfc


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certs(folder, ca_cert, ca_key, san, cn):
    if not ca_cert:
        ca_cert, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "3", "-subj", "/CN=Test Mail CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % san)
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=%s" % cn)
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-set_serial", "2",
        "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def highest_number(messages):
    """The highest NNNN of the files an earlier run left in the folder (0 for none)."""
    numbers = [int(m.group(1)) for m in (re.match(r"(\d+)\.", n) for n in os.listdir(messages)) if m]
    return max(numbers, default=0)


class Handler:
    def __init__(self, opts, folder):
        self.opts = opts
        self.folder = folder
        messages = os.path.join(folder, "messages")
        os.makedirs(messages, exist_ok=True)
        self.count = highest_number(messages)
        self.refused = False     # --refuse-after-close has stopped listening once
        self.resets = 0          # the sessions --reset-in-message has reset
        self.faults = 0          # the sessions --close-at or --inject-after-starttls have met
        self.stops = 0           # the sessions --stop-reading-in-message has stopped
        self.listener = None
        self.listen = None
        self.port = 0

    def abort(self, server, reset=None):
        if self.opts.close_with_reset if reset is None else reset:
            sock = server.transport.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        server.transport.abort()
        if self.opts.refuse_after_close and not self.refused:
            self.refused = True
            asyncio.get_event_loop().create_task(self.relisten())

    async def relisten(self):
        """Nobody listens for --refuse-after-close seconds, then the sink listens again.

        Meanwhile a socket bound to the port, not listening, keeps it: connections to it are
        refused, and no other program's socket takes the port before the sink is back."""
        keeper = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        keeper.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        keeper.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        keeper.bind(("127.0.0.1", self.port))
        self.listener.close()
        await asyncio.sleep(self.opts.refuse_after_close)
        self.listener = await self.listen(self.port)
        keeper.close()
        with open(os.path.join(self.folder, "relistened"), "w") as f:
            f.write("1\n")

    def closes(self, step):
        """Whether the session closes at this step (only until the first close with --refuse-after-close)."""
        return self.opts.close_at == step and not self.refused and self.meets_fault()

    def meets_fault(self):
        """Whether one more session meets the fault (--fault-times), counting it."""
        if self.opts.fault_times and self.faults >= self.opts.fault_times:
            return False
        self.faults += 1
        return True

    def log_command(self, name):
        with open(os.path.join(self.folder, "commands.log"), "a") as f:
            f.write(name + "\n")

    async def handle_QUIT(self, server, session, envelope):
        self.log_command("QUIT")
        return MISSING

    def log_auth(self, server, args):
        encrypted = server._tls_protocol is not None or self.opts.tls == "implicit"
        with open(os.path.join(self.folder, "auth.log"), "a") as f:
            f.write("%s %s\n" % (args[0].upper() if args else "?", "tls" if encrypted else "plain"))

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        if self.opts.silent_tls and server._tls_protocol is not None:
            await asyncio.sleep(3600)
        if self.closes("EHLO"):
            self.abort(server)
        session.host_name = hostname
        if self.opts.reply_at == "EHLO":
            return [self.opts.reply_bytes]
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        if self.opts.reply_at == "EHLO":
            return self.opts.reply_bytes
        session.host_name = hostname
        return "250 %s" % server.hostname

    async def handle_AUTH(self, server, session, envelope, args):
        self.log_auth(server, args)
        if self.closes("AUTH"):
            self.abort(server)
            return None
        return MISSING

    async def auth_OAUTHBEARER(self, server, args):
        blob = base64.b64decode(args[1]) if len(args) > 1 else b""
        fields = blob.split(b"\x01")
        token = None
        for f in fields:
            if f.startswith(b"auth=Bearer "):
                token = f[len(b"auth=Bearer "):].decode()
        user = fields[0].split(b",a=")[-1].rstrip(b",").decode() if fields else ""
        if token is not None and self.opts.token and token == self.opts.token:
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        error = json.dumps({"status": "invalid_token", "schemes": "bearer", "scope": "mail"})
        await server.challenge_auth(error)
        return AuthResult(success=False, handled=False)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.closes("MAIL"):
            self.abort(server)
            return None
        if self.opts.reply_at == "MAIL":
            return self.opts.reply_bytes
        if self.opts.reject_sender and address.lower() == self.opts.reject_sender.lower():
            return "553 5.1.8 <%s>: Sender address rejected" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.closes("RCPT"):
            self.abort(server)
            return None
        if self.opts.garble_at == "RCPT" and server._tls_protocol is not None:
            await self.garble(server)
            return None
        if self.opts.stall_at == "RCPT":
            await self.stall("RCPT")
        if self.opts.reply_at == "RCPT":
            return self.opts.reply_bytes
        helo = session.host_name or ""
        if self.opts.reject_non_fqdn_helo and not helo.startswith("[") and "." not in helo.strip("."):
            return "504 5.5.2 <%s>: Helo command rejected: need fully-qualified hostname" % helo
        if any(address.lower() == r.lower() for r in self.opts.reject_rcpt):
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        smtp_rfc.record(self.folder, envelope.original_content or envelope.content)
        if self.closes("DATA"):
            await asyncio.sleep(self.opts.close_after)
            self.abort(server)
            return None
        if self.opts.reply_at == "DATA":
            return self.opts.reply_bytes
        self.count += 1
        base = os.path.join(self.folder, "messages", "%04d" % self.count)
        content = envelope.original_content or envelope.content
        with open(base + ".eml.tmp", "wb") as f:
            f.write(content)
        user = None
        if session.auth_data is not None and hasattr(session.auth_data, "login"):
            user = session.auth_data.login.decode(errors="replace")
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos, "auth_user": user,
                "helo": session.host_name, "mail_options": envelope.mail_options}
        with open(base + ".json", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        if self.closes("SAVED"):
            await asyncio.sleep(self.opts.close_after)
            self.abort(server)
            return None
        if self.opts.garble_at == "SAVED" and server._tls_protocol is not None:
            await self.garble(server)
            return None
        if self.opts.stall_at == "DATA":
            await self.stall("%04d" % self.count)
        return "250 2.0.0 Message accepted"

    async def garble(self, server):
        """A TLS record that does not decrypt instead of the answer, and nothing after it."""
        server._original_transport.write(b"\x17\x03\x03\x00\x20" + b"\x5a" * 32)
        await asyncio.sleep(3600)

    async def stall(self, what):
        """Adds a line to DIR/stalled, then waits --stall-seconds or until DIR/release exists."""
        with open(os.path.join(self.folder, "stalled"), "a") as f:
            f.write(what + "\n")
        if not self.opts.stall_until_release:
            await asyncio.sleep(self.opts.stall_seconds)
            return
        while not os.path.exists(os.path.join(self.folder, "release")):
            await asyncio.sleep(0.02)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port", type=int, default=0)  # 0: a free port
    ap.add_argument("--tls", choices=["implicit", "starttls", "none"], default="starttls")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--token", default="")
    ap.add_argument("--reject-rcpt", action="append", default=[])
    ap.add_argument("--reject-sender", default="")
    # Closes the connection abruptly at a step; DATA after the message without saving it, SAVED
    # after the message once it is saved.
    ap.add_argument("--close-at", choices=["", "GREETING", "GREETED", "EHLO", "AUTH", "MAIL", "RCPT", "DATA", "SAVED"],
                    default="")
    ap.add_argument("--close-with-reset", action="store_true")  # those closes reset the connection
    ap.add_argument("--close-after", type=float, default=0)  # seconds after the message (DATA, SAVED)
    ap.add_argument("--fault-times", type=int, default=0)
    # Answers --reply (e.g. "451 4.3.0 Try again later") to every MAIL or RCPT command, or after
    # the message instead of accepting it (DATA); instead of the greeting, then closes (GREETING);
    # to STARTTLS.
    ap.add_argument("--reply-at", choices=["", "GREETING", "EHLO", "STARTTLS", "MAIL", "RCPT", "DATA"], default="")
    ap.add_argument("--reply", default="")
    ap.add_argument("--reply-hex", default="")
    # Keeps the client waiting --stall-seconds, or until DIR/release exists, for the answer to each
    # RCPT TO, or to the message once it is saved.
    ap.add_argument("--stall-at", choices=["", "RCPT", "DATA"], default="")
    ap.add_argument("--stall-seconds", type=float, default=0)
    ap.add_argument("--stall-until-release", action="store_true")
    ap.add_argument("--refuse-after-close", type=float, default=0)
    ap.add_argument("--reset-in-message", type=int, default=0)
    ap.add_argument("--reset-times", type=int, default=1)
    ap.add_argument("--stop-reading-in-message", type=int, default=0)
    ap.add_argument("--stop-reading-times", type=int, default=0)
    ap.add_argument("--receive-buffer", type=int, default=0)
    ap.add_argument("--inject-after-starttls", action="store_true")
    ap.add_argument("--half-close", action="store_true")
    ap.add_argument("--silent-tls", action="store_true")
    ap.add_argument("--garble-after-message", action="store_true")
    ap.add_argument("--garble-at", choices=["", "RCPT", "SAVED"], default="")
    ap.add_argument("--long-reply", type=int, default=0)
    ap.add_argument("--reject-non-fqdn-helo", action="store_true")
    ap.add_argument("--size", type=int, default=0)  # 0: aiosmtpd's own limit
    ap.add_argument("--san", default="DNS:localhost,IP:127.0.0.1")
    ap.add_argument("--cn", default="localhost")
    ap.add_argument("--ca-cert", default="")
    ap.add_argument("--ca-key", default="")
    opts = ap.parse_args()
    if bool(opts.reply_at) != bool(opts.reply or opts.reply_hex) or (opts.reply and opts.reply_hex):
        ap.error("--reply-at and one of --reply and --reply-hex go together")
    if opts.reply and not re.fullmatch(r"[45]\d\d( [^\r\n]*)?", opts.reply):
        ap.error("--reply must be a one-line SMTP refusal such as \"451 4.3.0 Try again later\"")
    opts.reply_bytes = bytes.fromhex(opts.reply_hex) if opts.reply_hex else opts.reply.encode()
    if opts.long_reply:
        line = opts.reply_bytes[:3] + b"-" + b"x" * 1000 + b"\r\n"
        opts.reply_bytes = line * (opts.long_reply // len(line) + 1) + opts.reply_bytes
    if opts.garble_after_message:
        opts.garble_at = "SAVED"
    timed, released = opts.stall_seconds > 0, opts.stall_until_release
    if (timed and released) or bool(opts.stall_at) != (timed or released):
        ap.error("--stall-at goes with either a positive --stall-seconds or --stall-until-release")
    folder = opts.dir
    os.makedirs(folder, exist_ok=True)
    for name in ("ready", "stalled", "release", "relistened"):  # an earlier run's port, stall and release
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass

    ctx = None
    if opts.tls != "none":
        cert, key = make_certs(folder, opts.ca_cert, opts.ca_key, opts.san, opts.cn)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = (auth_data.login.decode(errors="replace") == opts.user and
              auth_data.password.decode(errors="replace") == opts.password and opts.user != "")
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    handler = Handler(opts, folder)
    close_at_greeting = opts.close_at == "GREETING"
    close_after_greeting = opts.close_at == "GREETED"

    class Server(SMTP):
        injects = False  # this session adds replies after the answer to STARTTLS

        async def _handle_client(self):
            self.injects = opts.inject_after_starttls and handler.meets_fault()
            if close_at_greeting and handler.closes("GREETING"):
                handler.abort(self)
                return
            if close_after_greeting and handler.closes("GREETED"):
                # The client's first command stays in the kernel, unread: the close resets.
                self.transport.pause_reading()
                self.transport.write(b"220 sink.test ESMTP\r\n")
                fd = self.transport.get_extra_info("socket").fileno()
                while not select.select([fd], [], [], 0)[0]:
                    await asyncio.sleep(0.01)
                self.transport.abort()
                return
            if opts.reply_at == "GREETING" and handler.meets_fault():
                self.transport.write(opts.reply_bytes + b"\r\n")
                self.transport.close()
                return
            if opts.silent_tls and opts.tls == "implicit":
                await asyncio.sleep(3600)
            await super()._handle_client()

        async def smtp_STARTTLS(self, arg):
            if opts.reply_at == "STARTTLS" and handler.meets_fault():
                return await self.push(opts.reply_bytes)
            await super().smtp_STARTTLS(arg)

        async def smtp_DATA(self, arg):
            handler.log_command("DATA")
            if self.refuses_over_tls():
                return await self.push("554")
            if opts.reset_in_message and handler.resets < opts.reset_times and self.envelope.rcpt_tos and not arg:
                handler.resets += 1
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                await self._reader.readexactly(opts.reset_in_message)
                handler.abort(self, reset=True)
                return
            if (opts.stop_reading_in_message and self.envelope.rcpt_tos and not arg and
                    (not opts.stop_reading_times or handler.stops < opts.stop_reading_times)):
                handler.stops += 1
                # Read from the socket itself, the transport under TLS paused: the rest stays
                # in the kernel, unread.
                self.raw_transport().pause_reading()
                await self.push("354 End data with <CR><LF>.<CR><LF>")
                fd = self.transport.get_extra_info("socket").fileno()
                left = opts.stop_reading_in_message
                while left > 0:
                    try:
                        chunk = os.read(fd, left)
                    except BlockingIOError:
                        await asyncio.sleep(0.01)
                        continue
                    if not chunk:
                        return
                    left -= len(chunk)
                await handler.stall("reading")
                if opts.half_close:
                    self.transport.get_extra_info("socket").shutdown(socket.SHUT_WR)
                await asyncio.sleep(3600)
                return
            await super().smtp_DATA(arg)

        def raw_transport(self):
            """The transport on the socket itself, under TLS (STARTTLS's or the listener's)."""
            if self._tls_protocol is not None:
                return self._original_transport
            under = getattr(getattr(self.transport, "_ssl_protocol", None), "_transport", None)
            return under if under is not None else self.transport

        def refuses_over_tls(self):
            return self.injects and self._tls_protocol is not None

        async def push(self, status):
            if self.refuses_over_tls():
                if status.startswith("250-"):
                    return
                status = "554 5.7.0 Nothing is taken over TLS"
            elif self.injects and status.startswith("220 Ready to start TLS"):
                status += ("\r\n250-injected\r\n250 AUTH PLAIN LOGIN\r\n235 2.7.0 Authentication successful"
                           "\r\n250 2.1.0 Ok\r\n250 2.1.5 Ok\r\n354 End data with <CR><LF>.<CR><LF>"
                           "\r\n250 2.0.0 queued as INJECTED")
            await super().push(status)

    def refused_over_tls(name):
        """The command, refused with --inject-after-starttls once TLS is up."""
        async def command(self, arg):
            if self.refuses_over_tls():
                return await self.push("554")
            await getattr(SMTP, name)(self, arg)
        return command

    for name in ("smtp_AUTH", "smtp_MAIL", "smtp_RCPT"):
        setattr(Server, name, refused_over_tls(name))

    def factory():
        kwargs = dict(hostname="sink.test", authenticator=authenticator,
                      auth_require_tls=(opts.tls == "starttls"), decode_data=False)
        if opts.size:
            kwargs["data_size_limit"] = opts.size
        if opts.tls == "starttls":
            kwargs["tls_context"] = ctx
        return Server(handler, **kwargs)

    async def listen(port):
        tls = ctx if opts.tls == "implicit" else None
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Shared with the socket that keeps the port while nobody listens (relisten).
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        if opts.receive_buffer:
            # Set before listen(): the connections take it, and the window they announce follows it.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, opts.receive_buffer)
        sock.bind(("127.0.0.1", port))
        return await loop.create_server(factory, sock=sock, ssl=tls)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(listen(opts.port))
    port = server.sockets[0].getsockname()[1]
    handler.listener, handler.listen, handler.port = server, listen, port
    with open(os.path.join(folder, "ready.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "ready.tmp"), os.path.join(folder, "ready"))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    try:
        loop.run_forever()
    finally:
        handler.listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
