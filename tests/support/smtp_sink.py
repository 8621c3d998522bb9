#!/usr/bin/python3
"""An SMTP server for the tests: accepts every message on 127.0.0.1 and writes each one to
OUTDIR/<n>.json as {"from": ..., "peer_port": ..., "rcpt": [...], "data": base64 of the message as
received}. Recipients beginning with "reject" are refused with 550.

Usage: smtp_sink.py OUTDIR
Prints the port it listens on as the first line of stdout, then serves until killed."""
import asyncio
import base64
import json
import os
import sys

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 5.1.1 <%s>: no such user here" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "from": envelope.mail_from,
            "peer_port": session.peer[1],
            "rcpt": envelope.rcpt_tos,
            "data": base64.b64encode(envelope.original_content).decode("ascii"),
        }
        path = os.path.join(self.outdir, "%d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 OK queued as %d" % self.count


class LongLineSMTP(SMTP):
    # The client sends lines of up to 1023 characters plus a stuffed dot, beyond the 1000 octets
    # that RFC 5321 asks every server to accept; common servers take longer lines.
    line_length_limit = 4096


async def main():
    handler = Handler(sys.argv[1])
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: LongLineSMTP(handler, hostname="sink.test"), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
