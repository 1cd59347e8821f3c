"""The desktops a session can stand on, and how each one's programs are started on its display.

    Desktop.parse("openbox")            Xvfb with openbox, as most tests run
    Desktop.parse("none")               Xvfb alone, no window manager
    Desktop.parse("openbox+xcompmgr")   openbox with a compositing manager of its own: xcompmgr or picom
    Desktop.parse("xfwm4")              XFCE's manager, compositing off; "xfwm4+compositor" with its own on
    Desktop.parse("mutter")             GNOME's manager in X11 mode, which always composites
    Desktop.parse("kwin")               KDE Plasma's kwin_x11, compositing as it comes
    Desktop.parse("i3")                 i3, a tiling manager, with a configuration file of the session's own
    Desktop.parse("weston")             weston with Xwayland: the programs are X clients of a Wayland desktop,
                                        which composites them
    Desktop.parse("openbox/dual")       two monitors side by side (Xorg's dummy driver with Xinerama), the
                                        session's width and height each; the first is the primary one
    Desktop.parse("openbox@1.5")        a scaled desktop: Xft.dpi 144 in the X resources;
                                        "@1.5:qt" sets QT_SCALE_FACTOR for the programs instead, "@1.5:both" both

Each session has a D-Bus session bus of its own. Each manager starts as its own desktop starts
it: xfwm4 after xfsettingsd, with xfconf behind both on the bus; mutter in X11 mode; weston
headless with its picture in memory.
Every wait is for something the X server shows (a selection's owner, a property), under the
session's deadline; a program that is not installed fails the session.
"""

import dataclasses
import os
import re
import shutil
import subprocess
import tempfile

from xdisplay import TOOL_TIMEOUT_SECONDS, wait_until
from ximage import decode_ppm

MANAGERS = ("none", "openbox", "xfwm4", "mutter", "kwin", "i3", "weston")
# Each manager as people meet it, and each way of compositing: what the harness's own tests run over.
DESKTOPS = ("none", "openbox", "openbox+xcompmgr", "openbox+picom", "xfwm4", "xfwm4+compositor", "mutter", "kwin",
            "i3", "weston")

_OWN_COMPOSITOR = "compositor"
_SEPARATE_COMPOSITORS = ("xcompmgr", "picom")
_SCALE_WAYS = ("xft", "qt", "both")
_WESTON_SOCKET = "wayland-harness"
# weston's desktop shell as it comes, less the animations: a window zooming in or fading out
# shows half-transparent on a screenshot, and a closed one lingers.
_WESTON_INI = """[core]
idle-time=0

[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""


@dataclasses.dataclass(frozen=True)
class Desktop:
    """A window manager ("none" for none), the compositor beside it, and the desktop's scale.

    compositor is "xcompmgr" or "picom" (separate programs, under openbox, xfwm4 or no manager),
    "compositor" for xfwm4's own, or None; mutter and weston always composite. scale_how says how
    a scale other than 1 reaches the programs: "xft" (Xft.dpi in the X resources, 96 times the
    scale), "qt" (QT_SCALE_FACTOR in their environment) or "both".
    """

    manager: str = "openbox"
    compositor: str = None
    scale: float = 1.0
    scale_how: str = "xft"
    monitors: int = 1

    def __post_init__(self):
        if self.manager not in MANAGERS:
            raise ValueError("unknown window manager %r; one of %s" % (self.manager, ", ".join(MANAGERS)))
        allowed = {"xfwm4": (None, _OWN_COMPOSITOR) + _SEPARATE_COMPOSITORS,
                   "openbox": (None,) + _SEPARATE_COMPOSITORS, "none": (None,) + _SEPARATE_COMPOSITORS}
        if self.compositor not in allowed.get(self.manager, (None,)):
            raise ValueError("%s does not run with compositor %r" % (self.manager, self.compositor))
        if self.monitors not in (1, 2) or (self.monitors > 1 and self.rootless):
            raise ValueError("one monitor, or two of an X server's own, not %r" % self.monitors)
        if not self.scale > 0 or self.scale_how not in _SCALE_WAYS:
            raise ValueError("scale %r by %r: a positive scale, by one of %s"
                             % (self.scale, self.scale_how, ", ".join(_SCALE_WAYS)))

    @classmethod
    def parse(cls, text):
        """A desktop from its name: manager[+compositor][@scale[:how]][/dual], as in "openbox+picom@1.25:qt"."""
        match = re.fullmatch(r"([a-z0-9]+)(?:\+([a-z]+))?(?:@([0-9.]+)(?::([a-z]+))?)?(/dual)?", text.strip())
        if not match:
            raise ValueError("a desktop is named manager[+compositor][@scale[:how]][/dual], not %r" % text)
        manager, compositor, scale, how, dual = match.groups()
        return cls(manager, compositor, float(scale) if scale else 1.0, how or "xft", 2 if dual else 1)

    def __str__(self):
        name = self.manager + ("+" + self.compositor if self.compositor else "")
        if self.scale != 1:
            name += "@%g" % self.scale + ("" if self.scale_how == "xft" else ":" + self.scale_how)
        return name + ("/dual" if self.monitors == 2 else "")

    @property
    def has_manager(self):
        return self.manager != "none"

    @property
    def tiling(self):
        """Whether the manager lays its windows side by side at sizes of its own choosing."""
        return self.manager == "i3"

    @property
    def composited(self):
        # mutter and kwin composite as they come; under weston, weston does, and its X manager
        # holds the selection.
        return self.compositor is not None or self.manager in ("mutter", "kwin", "weston")

    @property
    def rootless(self):
        """Whether the X server is rootless Xwayland, which serves no pixels of the root window."""
        return self.manager == "weston"

    @property
    def dpi(self):
        return round(96 * self.scale)

    @property
    def effective_scale(self):
        """The scale the programs draw at: Xft.dpi's and QT_SCALE_FACTOR's together, as "both" sets both."""
        return (self.scale if self.xft_scaled else 1) * (self.scale if self.qt_scaled else 1)

    @property
    def xft_scaled(self):
        return self.scale != 1 and self.scale_how in ("xft", "both")

    @property
    def qt_scaled(self):
        return self.scale != 1 and self.scale_how in ("qt", "both")

    def start_on(self, display):
        """Starts the server and the desktop's programs on the PrivateDisplay, and waits until they are ready."""
        if self.rootless:
            _start_weston(display)
        elif self.monitors > 1:
            display.start_xorg_monitors(self.monitors)
        else:
            display.start_xvfb()
        _start_session_bus(display)
        if self.xft_scaled and self.manager != "xfwm4":
            # What a desktop's settings put in the resources at log-in, before its manager starts;
            # under xfwm4, xfsettingsd keeps the resources from its own settings.
            display.merge_resources("Xft.dpi: %d\n" % self.dpi)
        if self.manager in _MANAGER_STARTS:  # weston's came with the server
            _MANAGER_STARTS[self.manager](display, self)
        if self.compositor in _SEPARATE_COMPOSITORS:
            compositor = _COMPOSITOR_STARTS[self.compositor](display)
            display.wait_for_selection("_NET_WM_CM_S0", compositor)
        elif self.composited:
            display.wait_for_selection("_NET_WM_CM_S0", display.wm_process)
        if self.xft_scaled:
            wait_until(lambda: display.resources().get("Xft.dpi") == str(self.dpi), display.timeout,
                       lambda: "Xft.dpi is %r in the X resources, not %d" % (display.resources().get("Xft.dpi"),
                                                                            self.dpi))
        if self.qt_scaled:
            display.env["QT_SCALE_FACTOR"] = "%g" % self.scale


def _desktop_env(display, **extra):
    """The environment of the desktop's own programs: settings, caches and runtime files of the session's own."""
    return dict(display.env, XDG_CONFIG_HOME=display.private_dir("config"),
                XDG_CACHE_HOME=display.private_dir("cache"), XDG_RUNTIME_DIR=display.private_dir("runtime"),
                # GTK would start the accessibility bus where it is installed, and wait up to a
                # second for it where it is not; the tests look at nothing it offers.
                NO_AT_BRIDGE="1", **extra)


def _start_session_bus(display):
    """Starts the session's D-Bus, as every desktop session has one; every program started later gets its address.

    Without it a program that wants a session bus (Qt's do) has one started for the display,
    which outlives the session. Services the bus starts on demand (xfconfd, the accessibility
    bus) stay in its process group and end with it.
    """
    read_end, write_end = os.pipe()
    try:
        bus = display.run(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % write_end],
                          _desktop_env(display), "dbus-daemon", pass_fds=(write_end,))
        os.close(write_end)
        write_end = None
        address = display.read_line(read_end, bus)
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    display.env["DBUS_SESSION_BUS_ADDRESS"] = address


# openbox's stock behaviour for what tests touch (new windows get the focus, smart placement,
# title-bar moves, edge resizes, the title-bar buttons) without menus, extra desktops, iconify
# animations or resize popups, which would only put surprises on screenshots.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><underMouse>no</underMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><animateIconify>no</animateIconify></theme>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents><popupShow>Never</popupShow></resize>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold><doubleClickTime>500</doubleClickTime>
    <context name="Frame">
      <mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Titlebar Top Right Bottom Left TLCorner TRCorner BRCorner BLCorner Client Icon">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Top">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>top</edge></action></mousebind>
    </context>
    <context name="Left">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>left</edge></action></mousebind>
    </context>
    <context name="Right">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>right</edge></action></mousebind>
    </context>
    <context name="Bottom">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>bottom</edge></action></mousebind>
    </context>
    <context name="TRCorner BRCorner TLCorner BLCorner">
      <mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind></context>
    <context name="Maximize">
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
  </mouse>
</openbox_config>
"""


def _start_openbox(display, desktop):
    rc_path = os.path.join(display.work_dir, "openbox-rc.xml")
    with open(rc_path, "w") as f:
        f.write(OPENBOX_RC)
    manager = display.run(["openbox", "--config-file", rc_path, "--sm-disable"], _desktop_env(display), "openbox")
    display.wait_for_manager(manager)


def _write_xfconf_channel(config_home, channel, groups):
    """Writes an xfconf channel as xfconfd keeps it, so that the settings hold from the moment it starts."""
    folder = os.path.join(config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder, exist_ok=True)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<channel name="%s" version="1.0">' % channel]
    for group, values in groups.items():
        lines.append('  <property name="%s" type="empty">' % group)
        lines += ['    <property name="%s" type="%s" value="%s"/>' % (name, kind, value)
                  for name, (kind, value) in values.items()]
        lines.append("  </property>")
    with open(os.path.join(folder, channel + ".xml"), "w") as f:
        f.write("\n".join(lines + ["</channel>", ""]))


def _start_xfwm4(display, desktop):
    """xfwm4 as xfce4-session starts it: after xfsettingsd, its settings from xfconf through the session's D-Bus."""
    env = _desktop_env(display)
    compositing = "true" if desktop.compositor == _OWN_COMPOSITOR else "false"
    _write_xfconf_channel(env["XDG_CONFIG_HOME"], "xfwm4", {"general": {"use_compositing": ("bool", compositing)}})
    if desktop.xft_scaled:
        # XFCE's Appearance dialog sets this; xfsettingsd then puts Xft.dpi in the X resources.
        _write_xfconf_channel(env["XDG_CONFIG_HOME"], "xsettings", {"Xft": {"DPI": ("int", desktop.dpi)}})
    settings = display.run(["xfsettingsd", "--no-daemon", "--sm-client-disable"], env, "xfce4-settings")
    display.wait_for_selection("_XSETTINGS_S0", settings)
    display.wait_for_manager(display.run(["xfwm4", "--sm-client-disable"], env, "xfwm4"))


def _start_mutter(display, desktop):
    """mutter in X11 mode; its settings are the schemas' defaults, kept in memory."""
    env = _desktop_env(display, GSETTINGS_BACKEND="memory")
    display.wait_for_manager(display.run(["mutter", "--x11", "--replace", "--sm-disable"], env, "mutter"))


def _start_weston(display):
    """weston, headless, drawing with pixman into memory, with Xwayland; the session's display is Xwayland's.

    weston chooses the display number, which only its log tells (there is no X server to ask
    yet), and starts Xwayland when the first X client connects, which connect() is. --debug lets
    any client use its screenshooter (weston_screenshot).

    Headless weston has no input devices, so its seat has no keyboard: no window ever has the
    keyboard focus (weston puts back any focus a client sets), and Xwayland 22 aborts on XTEST
    pointer input. The session refuses input there rather than lose it or the server.
    """
    if display.depth != 24:
        raise ValueError("weston's Xwayland has a 24-bit screen only, not %d" % display.depth)
    if shutil.which("Xwayland") is None:
        raise RuntimeError("Xwayland is not installed (Debian package xwayland; scripts/install-deps.sh installs it)")
    runtime = display.private_dir("runtime")
    log_path = os.path.join(display.log_dir, "weston.log")
    ini_path = os.path.join(display.work_dir, "weston.ini")
    with open(ini_path, "w") as f:
        f.write(_WESTON_INI)
    weston = display.run(["weston", "--backend=headless-backend.so", "--use-pixman", "--width=%d" % display.width,
                          "--height=%d" % display.height, "--xwayland", "--socket=" + _WESTON_SOCKET,
                          "--config=" + ini_path, "--debug", "--log=" + log_path],
                         dict(display.base_env(), XDG_RUNTIME_DIR=runtime), "weston", server=True)
    number = wait_until(lambda: _xwayland_display_number(weston, log_path), display.timeout,
                        lambda: "weston did not start Xwayland's listening socket; log:\n%s" % _read(log_path))
    display.connect(":" + number, {"WAYLAND_DISPLAY": _WESTON_SOCKET, "XDG_RUNTIME_DIR": runtime})
    display.wait_for_manager(weston)


def _xwayland_display_number(weston, log_path):
    if not weston.running():
        raise RuntimeError("weston exited with status %s; log:\n%s" % (weston.returncode, _read(log_path)))
    match = re.search(r"xserver listening on display :(\d+)", _read(log_path))
    return match.group(1) if match else None


def _read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def weston_screenshot(display):
    """weston's whole output as an Image: what a person would see, its panel and window frames included."""
    folder = tempfile.mkdtemp(prefix="shot-", dir=display.work_dir)
    try:
        _run_tool(["weston-screenshooter"], display.env, cwd=folder)
        shots = os.listdir(folder)
        if len(shots) != 1:
            raise RuntimeError("weston-screenshooter left %r" % shots)
        return decode_ppm(_run_tool(["convert", os.path.join(folder, shots[0]), "-depth", "8", "ppm:-"], display.env))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run_tool(argv, env, cwd=None):
    result = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=TOOL_TIMEOUT_SECONDS)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], result.returncode,
                                                   result.stderr.decode("utf-8", "replace").strip()))
    return result.stdout


def _start_xcompmgr(display):
    # Without options xcompmgr composites on the client side, with neither shadows nor fades.
    return display.run(["xcompmgr"], display.env, "xcompmgr")


def _start_picom(display):
    # xrender is picom's back end without GL, which Xvfb has only in software; with no
    # configuration file there are no shadows, fades or vsync either.
    return display.run(["picom", "--backend", "xrender", "--config", "/dev/null"], display.env, "picom")


def _start_kwin(display, desktop):
    """kwin_x11 as Plasma starts it, on the session's D-Bus, with the settings it comes with."""
    env = _desktop_env(display, QT_QPA_PLATFORM="xcb", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
                       XDG_CURRENT_DESKTOP="KDE")
    display.wait_for_manager(display.run(["kwin_x11", "--replace"], env, "kwin_x11"))


# i3 as a person's configuration file would have it, less the bar and the first-run wizard,
# which only a configuration that is missing brings up.
I3_CONFIG = """# i3 config file (v4)
font pango:DejaVu Sans 8
floating_modifier Mod1
"""


def _start_i3(display, desktop):
    config_path = os.path.join(display.work_dir, "i3-config")
    with open(config_path, "w") as f:
        f.write(I3_CONFIG)
    display.wait_for_manager(display.run(["i3", "-c", config_path], _desktop_env(display), "i3"))


_MANAGER_STARTS = {"openbox": _start_openbox, "xfwm4": _start_xfwm4, "mutter": _start_mutter, "kwin": _start_kwin,
                   "i3": _start_i3}
_COMPOSITOR_STARTS = {"xcompmgr": _start_xcompmgr, "picom": _start_picom}
