#!/usr/bin/env python3
"""A small HTTP server on loopback that serves a folder and breaks on purpose.

Usage: fault_server.py ROOT MODE [PATH_SUFFIX]
Prints the port on the first line of standard output, then serves until killed.
Modes (applied to requests whose path ends with PATH_SUFFIX, all requests when absent):
  plain       serve files unchanged
  errorpage   answer 200 with an HTML page that is no version list
  drop        announce the whole length, send half the body, close the connection
  hang        accept and never answer (the connection stays open for at most 120 s)
  nolength    send the body without a Content-Length and close at its end
  drip        announce the whole length, then send one byte every 3 s
  huge        send an endless body (up to 8 GiB) without a Content-Length
  hugelength  announce 8 GiB and send an endless body
  flip        the first request for a path serves FILE, every later one FILE.next
  redirect=U  answer 302 with the location U (an address or a path on this server)
"""
import http.server
import os
import socketserver
import sys
import threading
import time

root, mode = sys.argv[1], sys.argv[2]
suffix = sys.argv[3] if len(sys.argv) > 3 else ''
HUGE = 8 << 30
served = set()
served_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split('?', 1)[0]
        hit = path.endswith(suffix) if suffix else True
        if hit and mode == 'hang':
            time.sleep(120)
            return
        if hit and mode.startswith('redirect='):
            self.send_response(302)
            self.send_header('Location', mode[len('redirect='):])
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if hit and mode == 'errorpage':
            body = b'<html><body>Service unavailable</body></html>'
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if hit and mode in ('huge', 'hugelength'):
            self.send_response(200)
            if mode == 'hugelength':
                self.send_header('Content-Length', str(HUGE))
            else:
                self.send_header('Connection', 'close')
            self.end_headers()
            block = b'\0' * (1 << 20)
            try:
                for _ in range(HUGE // len(block)):
                    self.wfile.write(block)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        local = os.path.normpath(os.path.join(root, path.lstrip('/')))
        if hit and mode == 'flip':
            with served_lock:
                again = local in served
                served.add(local)
            if again and os.path.isfile(local + '.next'):
                local += '.next'

        if not local.startswith(os.path.abspath(root)) or not os.path.isfile(local):
            self.send_error(404)
            return
        data = open(local, 'rb').read()
        self.send_response(200)
        if hit and mode == 'nolength':
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        if hit and mode == 'drip':
            try:
                for b in data:
                    self.wfile.write(bytes([b]))
                    self.wfile.flush()
                    time.sleep(3)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        if hit and mode == 'drop':
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that ends a transfer early is what the faults are about.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


server = Server(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
