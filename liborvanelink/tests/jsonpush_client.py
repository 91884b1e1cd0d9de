#!/usr/bin/python3
"""An independent client of the JSON push interface over WebSocket.

Checks the wire format as a browser script would see it: the handshake's
"Server" header, then a "processdata" message with counter, trigger and
payload. Then sets LED 3 to 255 and leaves. Exit status 0 when every check
held; the reason on stderr otherwise.

Usage: jsonpush_client.py ws://127.0.0.1:6259/
"""
import asyncio
import json
import sys

import websockets


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


async def run(url):
    async with websockets.connect(url, open_timeout=10) as socket:
        server = socket.response_headers.get("Server")
        if server != "OrvaneLinkWebSocketServer":
            fail(f"Server header {server!r}")
        text = await asyncio.wait_for(socket.recv(), timeout=10)
        if not isinstance(text, str):
            fail("a binary frame where a text frame was expected")
        message = json.loads(text)
        if message.get("msgtype") != "processdata":
            fail(f"first message {message!r}")
        counter = message.get("counter")
        if not isinstance(counter, int) or isinstance(counter, bool) or not 0 <= counter <= 255:
            fail(f"counter {counter!r}")
        if message.get("trigger") != "?":
            fail(f"trigger {message.get('trigger')!r}")
        payload = message.get("payload")
        if not isinstance(payload, dict) or "joystick_01" not in payload:
            fail(f"payload {payload!r}")
        await socket.send(json.dumps({"msgtype": "event",
                                      "event": {"eventName": "settag", "name": "led3",
                                                "value": "255"}}))
        # Any error event would come back to this client alone.
        try:
            while True:
                reply = json.loads(await asyncio.wait_for(socket.recv(), timeout=1))
                if "error" in reply:
                    fail(f"error event {reply!r}")
        except asyncio.TimeoutError:
            pass
    print("jsonpush_client: wire format as expected")


if __name__ == "__main__":
    asyncio.run(run(sys.argv[1]))
