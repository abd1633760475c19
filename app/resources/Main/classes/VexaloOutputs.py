class VexaloOutputs:
    """What the main document shows and does beside the mixer's windows:
    its recordings (VexaloRecorder), the output mode (the output window shown full screen on the last
    display), the mouse mode (the pointer kept on the first screen, or
    wrapped round its edges), and the anti-aliasing of the panels opened
    from now on."""

    FULLSCREEN_TITLE = "Vexalo Full Screen"
    ANTIALIASING_WORDS = ("NONE", "MULTISAMPLE_2", "MULTISAMPLE_4", "MULTISAMPLE_6")
    MOUSE_MODES = ("FREE", "DESK", "DESK_CIRCULAR")
    # A wrapped pointer lands this far inside the opposite edge, so that it
    # does not wrap back at once.
    WRAP_MARGIN = 2

    def __init__(self, document, mixer):
        self.document = document
        self.mixer = mixer
        self.antialiasing = "NONE"
        self.fullscreen = None
        self.mouseMode = "FREE"
        self.recorder = VexaloRecorder(document, mixer)
        self.multiPanels = []

    def release(self):
        """The document stops: recordings are finished, the full-screen
        panel goes."""
        self.recorder.release()
        self.closeMultiPanels()
        if self.fullscreen is not None:
            self.fullscreen.release()
            self.fullscreen = None

    # ---------------------------------------------------------------- panels

    def panelAttributes(self, attributes=None):
        """The attributes of a panel opened now: the anti-aliasing chosen in
        the preferences, with the given ones."""
        result = dict(attributes or {})
        result["ANTIALIASING"] = self.antialiasing
        return result

    def setAntialiasing(self, word):
        """The anti-aliasing of panels opened from now on; another word is
        refused in one line (False)."""
        if word not in self.ANTIALIASING_WORDS:
            print("main document: no anti-aliasing %r; %s is kept" % (word, self.antialiasing))
            return False
        self.antialiasing = word
        return True

    # ---------------------------------------------------------------- output mode

    def setOutputMode(self, word):
        """"FULLSCREEN": the output shows full screen on the last display (its
        window hides); "WINDOWED" (and "SYPHONSCREEN", which this platform
        does not have): back in its window. True when the mode took."""
        if word == "FULLSCREEN":
            return self.showFullscreen()
        if word in ("WINDOWED", "SYPHONSCREEN"):
            self.showWindowed()
            return True
        print("main document: no output mode %r" % (word,))
        return False

    def showFullscreen(self):
        if self.fullscreen is not None:
            return True
        mixer = self.mixer
        if mixer is None or mixer.panel is None:
            return False
        screens = self.document.getScreenList() or []
        if not screens:
            print("main document: no display to show the output full screen on")
            return False
        panel = self.document.createFullScreenPanel(self.FULLSCREEN_TITLE, self.panelAttributes(), len(screens) - 1)
        if panel is None:
            print("main document: the output could not be shown full screen on display %d" % (len(screens) - 1))
            return False
        panel.setAutoRefresh(1)
        panel.setPreCompositingMirrorPanels([mixer.panel])
        self.fullscreen = panel
        mixer.panel.hide()
        return True

    def showWindowed(self):
        if self.fullscreen is None:
            return
        self.fullscreen.release()
        self.fullscreen = None
        if self.mixer is not None and self.mixer.panel is not None:
            self.mixer.panel.show()

    # ---------------------------------------------------------------- multi-output

    MAX_SCREENS = 8
    MULTI_TITLE = "Vexalo Output %d"
    # Where a screen without a display opens its window (left, bottom; each
    # next one further right), and its size.
    MULTI_WINDOW = (96, 96, 320, 240)

    def closeMultiPanels(self):
        for panel in self.multiPanels:
            panel.release()
        self.multiPanels = []

    @staticmethod
    def number(dictionary, key):
        value = dictionary.get(key) if isinstance(dictionary, dict) else None
        if isinstance(value, bool) or not isinstance(value, (int, float)) or value != value:
            return None
        return float(value)

    def screenClipUpdate(self, setup):
        """The multi-output panels follow the setup: with "ENABLED", one
        panel per screen (at most eight) whose "CLIP" names a clip, full
        screen on the display of the screen's number when there is one,
        else a window; each mirrors the output window with its clip's
        rectangle (composition units, origin at the centre, y upwards)
        filling it. Without, they close. A screen naming no clip, or a
        clip without a usable rectangle, opens nothing. With
        "WIN_LOCATION", the windows take their frames in "WINDOWS" (as
        multiPanelDict gives them); with "RESET_WIN_LOCATION", or without a
        usable frame there, they open at their first places."""
        self.closeMultiPanels()
        if not setup.get("ENABLED") or self.mixer is None or self.mixer.panel is None:
            return
        clips = setup.get("CLIPS") if isinstance(setup.get("CLIPS"), list) else []
        screens = setup.get("SCREENS") if isinstance(setup.get("SCREENS"), list) else []
        displays = len(self.document.getScreenList() or [])
        windows = setup.get("WINDOWS") if setup.get("WIN_LOCATION") and not setup.get("RESET_WIN_LOCATION") else None
        if not isinstance(windows, dict):
            windows = {}
        for index, screen in enumerate(screens[:self.MAX_SCREENS]):
            clipIndex = self.number(screen, "CLIP")
            if clipIndex is None or clipIndex < 0 or clipIndex >= len(clips) or clipIndex != int(clipIndex):
                continue
            clip = clips[int(clipIndex)]
            rect = [self.number(clip, key) for key in ("X", "Y", "WIDTH", "HEIGHT")]
            if None in rect or rect[2] <= 0 or rect[3] <= 0:
                print("main document: clip %d has no usable rectangle; screen %d shows nothing"
                      % (int(clipIndex), index + 1))
                continue
            panel = self.openMultiPanel(index, displays, windows)
            if panel is not None:
                self.multiPanels.append(panel)
                self.clipTo(panel, rect)

    def windowFrame(self, index, name, windows):
        """The frame a screen's window opens at: its stored one when usable,
        else its first place."""
        stored = windows.get(name)
        if isinstance(stored, (list, tuple)) and len(stored) == 4 and \
                all(not isinstance(v, bool) and isinstance(v, (int, float)) and v == v for v in stored) and \
                stored[2] >= 1 and stored[3] >= 1:
            return tuple(float(v) for v in stored)
        left, bottom, width, height = self.MULTI_WINDOW
        return (left + index * 32, bottom, width, height)

    def openMultiPanel(self, index, displays, windows):
        name = self.MULTI_TITLE % (index + 1)
        if index < displays:
            panel = self.document.createFullScreenPanel(name, self.panelAttributes(), index)
        else:
            panel = self.document.createPanel(name, "WINDOW", self.panelAttributes(),
                                              self.mixer.rect(*self.windowFrame(index, name, windows)), 0)
        if panel is None:
            print("main document: the output panel of screen %d could not be opened" % (index + 1))
            return None
        panel.setAutoRefresh(1)
        panel.setPreCompositingMirrorPanels([self.mixer.panel])
        return panel

    def clipTo(self, panel, rect):
        """The panel shows the clip's rectangle of the output, filling it:
        the output is mirrored scaled to fit the panel (the mixer's mirror
        scale), the sub-clipping rectangle (its centre, its size, in the
        panel's pixels) chooses the clip."""
        x, y, width, height = rect
        frame = panel.getFrame()
        scale = min(frame.width / float(self.mixer.WIDTH), frame.height / float(self.mixer.HEIGHT))
        centreX = frame.width / 2.0 + scale * (x + width / 2.0)
        centreY = frame.height / 2.0 - scale * (y + height / 2.0)
        panel.enableSubClippingRect(centreX, centreY, scale * width, scale * height)

    def multiPanelDict(self):
        """The multi-output panels' names and frames (left, bottom, width,
        height)."""
        result = {}
        for panel in self.multiPanels:
            frame = panel.getFrame()
            result[panel.name] = [frame.x, frame.y, frame.width, frame.height]
        return result

    # ---------------------------------------------------------------- mouse mode

    def setMouseMode(self, word):
        if word not in self.MOUSE_MODES:
            print("main document: no mouse mode %r; %s is kept" % (word, self.mouseMode))
            return False
        self.mouseMode = word
        return True

    def firstScreen(self):
        """The first screen's frame (left, bottom, right, top), or None."""
        screens = self.document.getScreenList() or []
        if not screens:
            return None
        frame = screens[0].frame
        return (frame.x, frame.y, frame.x + frame.width, frame.y + frame.height)

    @classmethod
    def pointerFor(cls, mode, x, y, screen):
        """Where the pointer at (x, y) goes in the mode, on the screen
        (left, bottom, right, top); None when it stays."""
        left, bottom, right, top = screen
        if right - left < 2 * cls.WRAP_MARGIN + 1 or top - bottom < 2 * cls.WRAP_MARGIN + 1:
            return None
        newX, newY = x, y
        if mode == "DESK":
            newX = min(max(x, left), right - 1)
            newY = min(max(y, bottom), top - 1)
        elif mode == "DESK_CIRCULAR":
            if x <= left:
                newX = right - cls.WRAP_MARGIN
            elif x >= right - 1:
                newX = left + cls.WRAP_MARGIN
            if y <= bottom:
                newY = top - cls.WRAP_MARGIN
            elif y >= top - 1:
                newY = bottom + cls.WRAP_MARGIN
        if (newX, newY) == (x, y):
            return None
        return (newX, newY)

    def step(self):
        """Every play step: the recordings go on, the pointer follows the
        mouse mode."""
        self.recorder.step()
        if self.mouseMode == "FREE":
            return
        screen = self.firstScreen()
        if screen is None:
            return
        x, y = self.document.getMouseScreenCoordinates()
        moved = self.pointerFor(self.mouseMode, int(x), int(y), screen)
        if moved is not None:
            self.document.setMouseScreenCoordinates(int(moved[0]), int(moved[1]))
