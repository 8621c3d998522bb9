#!/usr/bin/python3
"""A scripted HTTP proxy for the tests, on 127.0.0.1, answering CONNECT requests one mode for every
connection. Prints the port it listens on as the first line of stdout, then one line per request
head ("head " and its lines joined by " | "), and serves until killed.

Usage: connect_proxy.py MODE

Modes:
  tunnel  answer 200 and relay bytes both ways between the client and the host:port asked for,
          which must be on 127.0.0.0/8 or localhost (anything else is answered 403)
  auth    answer 407 Proxy Authentication Required with a short page, then close
  refuse  answer 403 Forbidden with a short page, then close
  close   close the connection without an answer
"""
import socket
import sys
import threading

TIMEOUT = 30


def log(text):
    print(text, flush=True)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def pump(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    # The other side learns of the end as the peer would have shown it.
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def answer(conn, status, extra=""):
    body = b"<html>no tunnel for you</html>"
    conn.sendall(("HTTP/1.0 %s\r\n%sContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                  % (status, extra, len(body))).encode() + body)


def loopback(host):
    return host == "localhost" or host.startswith("127.")


def serve(conn, mode):
    conn.settimeout(TIMEOUT)
    head, rest = read_head(conn)
    if head is None:
        conn.close()
        log("no request")
        return
    log("head " + " | ".join(head.split("\r\n")))
    if mode == "close":
        conn.close()
        return
    if mode == "auth":
        answer(conn, "407 Proxy Authentication Required", 'Proxy-Authenticate: Basic realm="proxy"\r\n')
        conn.close()
        return
    method, target = (head.split(" ") + ["", ""])[:2]
    host, _, port = target.rpartition(":")
    if mode == "refuse" or method != "CONNECT" or not loopback(host) or not port.isdigit():
        answer(conn, "403 Forbidden")
        conn.close()
        return
    try:
        upstream = socket.create_connection((host, int(port)), timeout=TIMEOUT)
    except OSError as error:
        answer(conn, "502 Bad Gateway")
        conn.close()
        log("upstream failed: %s" % error)
        return
    conn.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
    if rest:
        upstream.sendall(rest)
    back = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
    back.start()
    pump(conn, upstream)
    back.join(TIMEOUT)
    upstream.close()
    conn.close()
    log("tunnel closed")


def main():
    mode = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    log(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
