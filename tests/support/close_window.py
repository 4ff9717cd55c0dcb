"""Sends WM_DELETE_WINDOW to a window, as a window manager's close button does.

Usage: close_window.py DISPLAY WINDOW_ID
"""
import sys

from Xlib import X, display, protocol

screen = display.Display(sys.argv[1])
window = screen.create_resource_object("window", int(sys.argv[2]))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete = screen.intern_atom("WM_DELETE_WINDOW")
event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
window.send_event(event, event_mask=X.NoEventMask)
screen.sync()
