"""Starting the report service as a child process and reading its request
log; shared by the end-to-end tests and the benchmarks."""

import os
import re
import select
import subprocess
import sys

ENDPOINT_PATH = "/vuDerEVO.EXE/soap/ICDSReportPublicInterface"
PROXY_VARIABLES = {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy"}


def child_environment():
    """The environment without proxy settings or a password for velmscraper,
    with a UTF-8 console."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in PROXY_VARIABLES and k != "VELMSCRAPER_PASSWORD"}
    env["LC_ALL"] = "C.UTF-8"
    return env


class ServiceProcess:
    """The report service on 127.0.0.1 with a free port, logging its requests."""

    def __init__(self, script, log_path, *options, stderr=None, start_timeout=120):
        self.log_path = log_path
        self.process = subprocess.Popen(
            [sys.executable, script, "--port", "0", "--log", log_path, *options],
            stdout=subprocess.PIPE, stderr=stderr, env=child_environment())
        ready, _, _ = select.select([self.process.stdout], [], [], start_timeout)
        line = self.process.stdout.readline() if ready else b""
        match = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.stop()
            raise RuntimeError(f"the report service did not start: {line!r}")
        self.port = int(match.group(1))

    def url(self, scheme="http"):
        return f"{scheme}://127.0.0.1:{self.port}{ENDPOINT_PATH}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def log(self):
        """(number of accepted connections, [(connection, raw request bytes)])."""
        connections, requests = self.entries()
        return connections, [(connection, raw) for connection, raw, _ in requests]

    def arrivals(self):
        """The arrival time of every request in order, in seconds of the
        service's monotonic clock."""
        return [arrival for _, _, arrival in self.entries()[1]]

    def entries(self):
        """(number of accepted connections, [(connection, raw request bytes, arrival time)])."""
        with open(self.log_path, "rb") as f:
            data = f.read()
        connections, requests, pos = 0, [], 0
        while pos < len(data):
            end = data.index(b"\n", pos)
            line, pos = data[pos:end].decode(), end + 1
            if line.startswith("#connection "):
                connections += 1
                continue
            match = re.fullmatch(r"#request \d+ connection (\d+) bytes (\d+) at ([0-9.]+)", line)
            size = int(match.group(2))
            requests.append((int(match.group(1)), data[pos:pos + size], float(match.group(3))))
            pos += size + 1
        return connections, requests
