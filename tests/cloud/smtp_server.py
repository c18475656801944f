# A real SMTP server for the mail tests: STARTTLS with the given certificate, AUTH PLAIN (and LOGIN)
# accepted only over TLS and only for the given user and password, each message received written to
# the given folder as one file: "from FROM", "to RCPT" lines, "auth USER", a blank line, the message.
# It prints its port once it listens and runs until its standard input closes.
import socket
import ssl
import sys
import os
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

cert, key, user, password, out = sys.argv[1:6]

# The controller checks that it listens by connecting to its port, so the port is chosen first.
with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]


class Keep:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Keep.count += 1
        who = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "-"
        head = "from %s\n" % envelope.mail_from
        for r in envelope.rcpt_tos:
            head += "to %s\n" % r
        head += "auth %s\n\n" % who
        path = os.path.join(out, "%03d.eml" % Keep.count)
        with open(path + ".part", "wb") as f:
            f.write(head.encode() + envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


def check(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password
    return AuthResult(success=ok, handled=False, auth_data=data)


tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(cert, key)
c = Controller(Keep(), hostname="127.0.0.1", port=port, tls_context=tls, require_starttls=True,
               authenticator=check, auth_required=True, auth_require_tls=True, decode_data=False)
c.start()
print(port, flush=True)
sys.stdin.read()
c.stop()
