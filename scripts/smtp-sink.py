#!/usr/bin/python3
"""The SMTP sink of the tests: two listeners on loopback ports.

  main port   STARTTLS required before anything else, AUTH (PLAIN, LOGIN) with one test login,
              every accepted message written to the mail folder
  plain port  a server that offers no STARTTLS (clients that insist on TLS must give up)

Every QUIT is counted in quits.txt. Each accepted message is written as <n>.eml (the bytes as received) with <n>.json beside it
({"mail_from": ..., "rcpt_tos": [...], "login": ...}); the .json is written last, so a reader
that sees it also sees the whole message.

usage: smtp-sink.py MAIL_DIR PORT PLAIN_PORT CERT KEY USER PASSWORD
"""
import asyncio
import itertools
import json
import os
import signal
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.counter = itertools.count(1)
        self.quits = 0

    async def handle_QUIT(self, server, session, envelope):
        # Counted in quits.txt, so tests can see that a client ended its session properly.
        self.quits += 1
        with open(os.path.join(self.folder, "quits.txt.tmp"), "w") as f:
            f.write(str(self.quits))
        os.rename(os.path.join(self.folder, "quits.txt.tmp"), os.path.join(self.folder, "quits.txt"))
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        n = next(self.counter)
        base = os.path.join(self.folder, "%06d" % n)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(base + ".eml.tmp", base + ".eml")
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": list(envelope.rcpt_tos),
                "login": session.auth_data if isinstance(session.auth_data, str) else None}
        with open(base + ".json.tmp", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def main():
    folder, port, plain_port, cert, key, user, password = sys.argv[1:8]
    os.makedirs(folder, exist_ok=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password
        return AuthResult(success=ok, handled=False, auth_data=user if ok else None)

    sink = Sink(folder)
    main_server = Controller(sink, hostname="127.0.0.1", port=int(port), tls_context=context,
                             require_starttls=True, auth_required=True, auth_require_tls=True,
                             authenticator=authenticator, ready_timeout=10)
    plain_server = Controller(sink, hostname="127.0.0.1", port=int(plain_port), ready_timeout=10)
    main_server.start()
    plain_server.start()
    print("ready", flush=True)
    stop = asyncio.new_event_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        stop.add_signal_handler(sig, stop.stop)
    stop.run_forever()
    main_server.stop()
    plain_server.stop()


if __name__ == "__main__":
    main()
