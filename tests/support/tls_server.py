#!/usr/bin/python3
"""A scripted TLS server for the tests, on 127.0.0.1, serving one connection after another the
same way. Prints the port it listens on as the first line of stdout, then one line per event
("handshake failed: ...", "request N bytes", "done"), and serves until killed.

Usage: tls_server.py CERT KEY MODE [RESPONSE_FILE]

Modes:
  close-in-handshake  read the client's first handshake bytes, then close the TCP connection
  stall               accept and never answer, until the client goes away
  notify              handshake, read the request head (up to a blank line), send the response
                      file, end with close_notify
  drop                the same, but close the TCP connection without close_notify
"""
import socket
import ssl
import sys

TIMEOUT = 10


def log(text):
    print(text, flush=True)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def serve(conn, context, mode, response):
    conn.settimeout(TIMEOUT)
    if mode == "close-in-handshake":
        conn.recv(65536)
        conn.close()
        log("closed in handshake")
        return
    if mode == "stall":
        try:
            while conn.recv(65536):
                pass
        except ConnectionResetError:
            pass
        conn.close()
        log("client went away")
        return
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as error:
        conn.close()
        log("handshake failed: %s" % error)
        return
    head = read_head(tls)
    log("request %d bytes" % len(head))
    tls.sendall(response)
    if mode == "notify":
        # unwrap() sends close_notify, then waits for the client's, which a client that simply
        # closes never sends.
        try:
            tls.unwrap().close()
        except OSError:
            tls.close()
    else:
        tls.close()
    log("done")


def main():
    cert, key, mode = sys.argv[1:4]
    response = b""
    if len(sys.argv) > 4:
        with open(sys.argv[4], "rb") as f:
            response = f.read()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    log(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, context, mode, response)
        except OSError as error:
            log("connection failed: %s" % error)
            conn.close()


if __name__ == "__main__":
    main()
