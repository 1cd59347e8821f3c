"""A small synchronous X11 protocol client over the server's Unix socket.

The harness polls window trees, properties and focus many times a second; doing
that through xprop/xwininfo would mean dozens of processes per poll and parsing
their locale-dependent text. The private Xvfb runs without authorisation, so a
connection is a socket plus a dozen fixed-layout requests, which this module
implements with struct alone. Only the requests the harness needs are here.
"""

import os
import socket
import struct

MAP_STATE_VIEWABLE = 2
SUBSTRUCTURE_NOTIFY = 0x80000
SUBSTRUCTURE_REDIRECT = 0x100000

_BAD_WINDOW = 3
_BAD_DRAWABLE = 9
_ERROR_NAMES = {1: "BadRequest", 2: "BadValue", 3: "BadWindow", 4: "BadPixmap", 5: "BadAtom",
                8: "BadMatch", 9: "BadDrawable", 16: "BadLength"}


class XError(Exception):
    """The server answered a request with an error, for instance BadWindow for a window that has gone."""

    def __init__(self, code, opcode, value):
        self.code = code
        self.opcode = opcode
        self.value = value
        name = _ERROR_NAMES.get(code, "error %d" % code)
        super().__init__("X %s for request %d (value 0x%x)" % (name, opcode, value))

    @property
    def window_gone(self):
        return self.code in (_BAD_WINDOW, _BAD_DRAWABLE)


def _pad4(n):
    return (4 - n % 4) % 4


def _socket_for(display):
    number = display.lstrip(":").split(".")[0]
    path = "/tmp/.X11-unix/X" + number
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.connect(path)
    except OSError:
        # Linux servers also listen on the abstract name, which survives a private /tmp.
        sock.close()
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect("\0" + path)
        except OSError:
            sock.close()
            raise
    return sock


class XConnection:
    """One client connection; every method sends one request and waits for its answer."""

    def __init__(self, display, timeout=10.0):
        self._sock = _socket_for(display)
        self._sock.settimeout(timeout)
        self._sequence = 0
        self._opcodes = {}
        self._atoms = {}
        self._atom_names = {}
        self._handshake()

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _recv_exactly(self, count):
        chunks = []
        while count > 0:
            chunk = self._sock.recv(count)
            if not chunk:
                raise ConnectionError("X server closed the connection")
            chunks.append(chunk)
            count -= len(chunk)
        return b"".join(chunks)

    def _handshake(self):
        # Little-endian byte order, protocol 11.0, no authorisation.
        self._sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv_exactly(8)
        status, reason_length, _, _, extra_words = struct.unpack("<BBHHH", head)
        body = self._recv_exactly(extra_words * 4)
        if status != 1:
            reason = body[:reason_length] if status == 0 else body
            raise ConnectionError("X server refused the connection: %s" % reason.decode("latin-1").strip())
        self._id_base, self._id_mask = struct.unpack_from("<II", body, 4)
        self._next_id = 1
        vendor_length, = struct.unpack_from("<H", body, 16)
        screen_count, format_count = struct.unpack_from("<BB", body, 20)
        if screen_count < 1:
            raise ConnectionError("X server has no screens")
        screen = 32 + vendor_length + _pad4(vendor_length) + 8 * format_count
        self.root, = struct.unpack_from("<I", body, screen)
        self.screen_width, self.screen_height = struct.unpack_from("<HH", body, screen + 20)
        self.root_depth = body[screen + 38]
        self.min_keycode, self.max_keycode = body[26], body[27]

    def _send(self, opcode, data_byte, body):
        if len(body) % 4:
            body += b"\0" * _pad4(len(body))
        self._sock.sendall(struct.pack("<BBH", opcode, data_byte, 1 + len(body) // 4) + body)
        self._sequence = (self._sequence + 1) & 0xFFFF
        self._opcodes[self._sequence] = opcode

    def _request(self, opcode, data_byte, body):
        """Sends a request and returns its reply packet, raising the first error of any request since the last."""
        self._send(opcode, data_byte, body)
        error = None
        while True:
            packet = self._recv_exactly(32)
            kind = packet[0]
            if kind == 1:
                extra_words, = struct.unpack_from("<I", packet, 4)
                reply = packet + self._recv_exactly(extra_words * 4)
                self._opcodes.clear()
                if error is not None:
                    raise error
                return reply
            sequence, = struct.unpack_from("<H", packet, 2)
            if kind == 0:
                value, = struct.unpack_from("<I", packet, 4)
                failed = XError(packet[1], self._opcodes.get(sequence, 0), value)
                if sequence == self._sequence:
                    self._opcodes.clear()
                    raise failed
                # An earlier request without a reply failed; this request's reply is still to come.
                error = error or failed
            # No events are selected, so anything else is a stray event and is dropped.

    def sync(self):
        """Waits until the server has handled every request sent, raising the first error among them."""
        self._request(43, 0, b"")

    def intern_atom(self, name, only_if_exists=False):
        atom = self._atoms.get(name)
        if atom is None:
            encoded = name.encode("latin-1")
            reply = self._request(16, int(only_if_exists), struct.pack("<Hxx", len(encoded)) + encoded)
            atom, = struct.unpack_from("<I", reply, 8)
            if atom == 0:
                return 0
            self._atoms[name] = atom
            self._atom_names[atom] = name
        return atom

    def atom_name(self, atom):
        name = self._atom_names.get(atom)
        if name is None:
            reply = self._request(17, 0, struct.pack("<I", atom))
            length, = struct.unpack_from("<H", reply, 8)
            name = reply[32:32 + length].decode("latin-1")
            self._atom_names[atom] = name
            self._atoms[name] = atom
        return name

    def get_property(self, window, name, max_bytes=1 << 20):
        """(type name, format, value bytes) of a property, or None when the window has no such property."""
        reply = self._request(20, 0, struct.pack("<IIIII", window, self.intern_atom(name), 0, 0,
                                                 (max_bytes + 3) // 4))
        fmt = reply[1]
        type_atom, _, item_count = struct.unpack_from("<III", reply, 8)
        if type_atom == 0:
            return None
        value = reply[32:32 + item_count * (fmt // 8)]
        return self.atom_name(type_atom), fmt, value

    def get_cardinals(self, window, name):
        """A 32-bit property (CARDINAL, WINDOW, ATOM) as a list of ints, or None when it is absent."""
        prop = self.get_property(window, name)
        if prop is None or prop[1] != 32:
            return None
        value = prop[2]
        return list(struct.unpack("<%dI" % (len(value) // 4), value))

    def query_tree(self, window):
        """(parent, children bottom to top) of a window."""
        reply = self._request(15, 0, struct.pack("<I", window))
        parent, count = struct.unpack_from("<IH", reply, 12)
        return parent, list(struct.unpack_from("<%dI" % count, reply, 32))

    def window_attributes(self, window):
        """(map state, override-redirect) of a window."""
        reply = self._request(3, 0, struct.pack("<I", window))
        return reply[26], bool(reply[27])

    def geometry(self, window):
        """(x, y, width, height, border width) with x, y relative to the parent's origin."""
        reply = self._request(14, 0, struct.pack("<I", window))
        return struct.unpack_from("<hhHHH", reply, 12)

    def translate(self, source, destination, x=0, y=0):
        reply = self._request(40, 0, struct.pack("<IIhh", source, destination, x, y))
        return struct.unpack_from("<hh", reply, 12)

    def create_window(self, x, y, width, height):
        """A plain InputOutput child of the root, not yet mapped."""
        window = self._id_base | (self._next_id & self._id_mask)
        self._next_id += 1
        self._send(1, 0, struct.pack("<IIhhHHHHII", window, self.root, x, y, width, height, 0, 1, 0, 0))
        self.sync()
        return window

    def resize_window(self, window, width, height):
        """A ConfigureWindow of the width and height: a request to the manager when one redirects it."""
        self._send(12, 0, struct.pack("<IHHII", window, 0x4 | 0x8, 0, width, height))
        self.sync()

    def map_window(self, window):
        self._send(8, 0, struct.pack("<I", window))
        self.sync()

    def destroy_window(self, window):
        self._send(4, 0, struct.pack("<I", window))
        self.sync()

    def send_client_message(self, window, message_type, values, destination=None,
                            event_mask=SUBSTRUCTURE_NOTIFY | SUBSTRUCTURE_REDIRECT):
        """A 32-bit ClientMessage about window, sent to the root by default as EWMH requests are."""
        data = list(values) + [0] * (5 - len(values))
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.intern_atom(message_type), *data)
        self._send(25, 0, struct.pack("<II", destination or self.root, event_mask) + event)
        self.sync()

    def get_image(self, drawable, x, y, width, height):
        """The drawable's pixels as the server holds them (GetImage, ZPixmap, all planes): the
        reply's depth and its rows, each padded to whole 32-bit units."""
        reply = self._request(73, 2, struct.pack("<IhhHHI", drawable, x, y, width, height, 0xFFFFFFFF))
        return reply[1], reply[32:]

    def keyboard_map(self):
        """{keysym: (keycode, shifted)} for the server's keyboard: each keysym's first key, unshifted before shifted."""
        count = self.max_keycode - self.min_keycode + 1
        reply = self._request(101, 0, struct.pack("<BBxx", self.min_keycode, count))
        per_key = reply[1]
        symbols = struct.unpack_from("<%dI" % (count * per_key), reply, 32)
        table = {}
        for level in range(min(per_key, 2)):
            for index in range(count):
                table.setdefault(symbols[index * per_key + level], (self.min_keycode + index, level == 1))
        table.pop(0, None)
        return table

    def _press_and_release(self, window, events):
        """Sends the press, then the release, to the window itself. The press may close the window
        (Return in a dialog); a release that then finds no window is no failure."""
        for index, event in enumerate(events):
            self._send(25, 0, struct.pack("<II", window, 0) + event)
            try:
                self.sync()
            except XError as error:
                if index == 0 or not error.window_gone:
                    raise

    def send_key(self, window, keycode, state):
        """A press and a release of the key, sent to the window itself (SendEvent) as if it had the focus."""
        self._press_and_release(window, [
            struct.pack("<BBHIIIIhhhhHBx", kind, keycode, 0, 0, self.root, window, 0, 1, 1, 1, 1, state, 1)
            for kind in (2, 3)])  # KeyPress, KeyRelease

    def send_click(self, window, x, y, button=1):
        """A press and a release of the button at (x, y) in the window, sent to the window itself."""
        root_x, root_y = self.translate(window, self.root, x, y)
        self._press_and_release(window, [
            struct.pack("<BBHIIIIhhhhHBx", kind, button, 0, 0, self.root, window, 0, root_x, root_y, x, y, state, 1)
            for kind, state in ((4, 0), (5, 0x100 << (button - 1)))])  # ButtonPress, ButtonRelease

    def selection_owner(self, name):
        """The window owning the named selection (a manager's WM_S0, a compositor's _NET_WM_CM_S0), 0 for none."""
        reply = self._request(23, 0, struct.pack("<I", self.intern_atom(name)))
        owner, = struct.unpack_from("<I", reply, 8)
        return owner

    def send_focus_in(self, window):
        """Tells the window, and only it, that it has the keyboard focus (a FocusIn event sent to it)."""
        event = struct.pack("<BBHIB23x", 9, 3, 0, window, 0)  # FocusIn, NotifyNonlinear, NotifyNormal
        self._send(25, 0, struct.pack("<II", window, 0) + event)
        self.sync()

    def input_focus(self):
        reply = self._request(43, 0, b"")
        focus, = struct.unpack_from("<I", reply, 8)
        return focus

    def pointer(self):
        """(root x, root y, button and modifier mask) of the pointer."""
        reply = self._request(38, 0, struct.pack("<I", self.root))
        root_x, root_y = struct.unpack_from("<hh", reply, 16)
        mask, = struct.unpack_from("<H", reply, 24)
        return root_x, root_y, mask


def open_display(display=None, timeout=10.0):
    return XConnection(display or os.environ["DISPLAY"], timeout)
