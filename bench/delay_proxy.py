#!/usr/bin/env python3
"""A TCP proxy that holds every chunk for a fixed delay in each direction, so a connection
through it has a round trip of twice the delay without limiting its bandwidth.

    delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS LIFETIME_S

Listens on 127.0.0.1:LISTEN_PORT, connects each client to 127.0.0.1:TARGET_PORT, prints
"ready" once it listens and exits by itself after LIFETIME_S seconds at the latest.
"""
import asyncio
import socket
import sys

CHUNK = 256 * 1024
# Bounded, so a fast sender is held back instead of filling the memory: 64 chunks of 256 KiB
# in 5 ms still allow 3 GB/s.
QUEUE = 64


async def pipe(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(QUEUE)

    async def forward():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    task = asyncio.create_task(forward())
    try:
        while True:
            try:
                data = await reader.read(CHUNK)
            except OSError:
                data = b""
            await queue.put((loop.time() + delay, data))
            if not data:
                break
        await task
    except (OSError, ConnectionError):
        task.cancel()


async def handle(client_reader, client_writer, target_port, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    for w in (client_writer, server_writer):
        sock = w.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    await asyncio.gather(pipe(client_reader, server_writer, delay),
                         pipe(server_reader, client_writer, delay), return_exceptions=True)
    for w in (client_writer, server_writer):
        w.close()


async def main():
    listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
    delay, lifetime = float(sys.argv[3]) / 1000.0, float(sys.argv[4])
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, target_port, delay), "127.0.0.1", listen_port)
    print("ready", flush=True)
    try:
        await asyncio.wait_for(server.serve_forever(), lifetime)
    except asyncio.TimeoutError:
        pass


if __name__ == "__main__":
    asyncio.run(main())
