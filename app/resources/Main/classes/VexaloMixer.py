class VexaloMixer:
    """The mixer of the main document: one titled output window with a stack
    of four 2D layers (the test image at the bottom, the caption, the movie
    and a spare layer). The layers' values live in vexaloscriptinterface;
    every change reaches show(), which puts it on the layers' pictures
    through their surfaces."""

    TITLE = "Vexalo"
    WIDTH = 1024
    HEIGHT = 576
    # The output window's frame when the document starts (left, bottom,
    # width, height; y upwards from the bottom of the main screen).
    OUTPUT_FRAME = (64, 64, WIDTH, HEIGHT)
    # The preview window shows the output, scaled to fit, above it; it is
    # PREVIEW_WIDTH wide and as high as its ratio (width to height) makes it.
    PREVIEW_TITLE = "Vexalo Preview"
    PREVIEW_WIDTH = 480
    PREVIEW_RATIO = 4.0 / 3.0
    PREVIEW_ORIGIN = (64, 64 + HEIGHT + 16)
    LAYER_NAMES = ("test image", "caption", "movie", "spare")
    # What each layer shows when the document starts.
    TEST_IMAGE, CAPTION, MOVIE = 1, 2, 3

    # The test image is drawn at a quarter of the window's size and shown at
    # four times its size, pixel for pixel: colour bars over a dark strip in
    # which a marker runs from left to right.
    PICTURE_SCALE = 4
    PICTURE_WIDTH = WIDTH // PICTURE_SCALE
    PICTURE_HEIGHT = HEIGHT // PICTURE_SCALE
    STRIP_HEIGHT = 36
    # The bars (red, green, blue), left to right: 75 % white, yellow, cyan,
    # green, magenta, red, blue and black.
    BAR_COLOURS = ((0.75, 0.75, 0.75), (0.75, 0.75, 0.0), (0.0, 0.75, 0.75), (0.0, 0.75, 0.0),
                   (0.75, 0.0, 0.75), (0.75, 0.0, 0.0), (0.0, 0.0, 0.75), (0.0, 0.0, 0.0))
    STRIP_COLOUR = (0.0625, 0.0625, 0.0625)
    MARKER_COLOUR = (1.0, 1.0, 1.0)
    # The marker: its size and place in the strip, and its speed in pixels
    # of the test image per second.
    MARKER_WIDTH = 8
    MARKER_HEIGHT = 8
    MARKER_BOTTOM = 2
    MARKER_SPEED = 62.0

    # The caption: the title and the clock, at the bottom left above the
    # marker's path, in a system font, white (the blend modes count on it).
    CAPTION_SIZE = 32.0
    CAPTION_COLOUR = (1.0, 1.0, 1.0, 1.0)
    CAPTION_LEFT = 24
    CAPTION_BOTTOM = 56

    # The media set of the document's scene whose first media the movie
    # layer shows at the start, and the set of the media the layers show.
    MOVIE_SET = "movie"
    MEDIA_SET = "layers"
    MEDIA_KINDS = ("IMAGE", "MOVIE")
    MEDIA_EXTENSIONS = ("avi", "bmp", "divx", "gif", "jpeg", "jpg", "m4v", "mov", "mp4", "mpeg", "mpg", "png",
                        "psd", "tiff")

    def __init__(self, document):
        import orbisel
        import vexaloscriptinterface
        self.orbisel = orbisel
        self.document = document
        self.interface = vexaloscriptinterface
        self.layers = []
        self.contents = []
        # Per layer: the media it shows (a Ky3Media) and its path, or None.
        self.media = []
        self.mediaPaths = []
        # Per layer: the size of the media picture when it was last fitted.
        self.fitted = []
        # Per layer: the module drawing it shows (or None) and the number of
        # sends of the interface's layer state it showed last.
        self.canvases = []
        self.canvasSends = []
        self.mediaSet = None
        self.markerX = None
        # Per layer: where its picture is placed (x, y, scale, local x,
        # local y), which the preview's mirror scales.
        self.placed = []
        self.previewRatio = self.PREVIEW_RATIO
        self.panel = document.createPanel(self.TITLE, "WINDOW_NORESIZE", {"SHADOWS": 1},
                                          self.rect(*self.OUTPUT_FRAME), 0)
        if self.panel is None:
            print("main document: the output window could not be opened")
            return
        self.panel.setAutoRefresh(1)
        self.preview = self.openPreview()
        states = []
        for index, name in enumerate(self.LAYER_NAMES):
            layer = self.panel.createLayer(name, "2D")
            content = self.panel.createWorldObject(name)
            content.linkToLayer(layer)
            self.layers.append(layer)
            self.contents.append(content)
            self.media.append(None)
            self.mediaPaths.append("")
            self.fitted.append(None)
            self.canvases.append(None)
            self.canvasSends.append(0)
            self.placed.append([0.0, 0.0, 1.0, 0.0, 0.0])
            state = vexaloscriptinterface.LayerState(index + 1, name)
            state.worldObject = content
            states.append(state)
        # The bottom layer clears the frame on every step, so that nothing of
        # the previous frame stays where no layer draws (a hidden bottom layer
        # leaves black).
        self.layers[0].setAttributes({"CLEAR_COLOR": 1})
        self.layers[0].setClearColor(0.0, 0.0, 0.0, 1.0)
        self.font = orbisel.Ky3Font()
        self.font.setSize(self.CAPTION_SIZE)
        self.font.setColor(*self.CAPTION_COLOUR)
        self.bars = self.drawBars()
        self.picture = orbisel.Ky3Canvas()
        vexaloscriptinterface.setLayerStack(states, self.show)
        for position in range(1, len(self.layers) + 1):
            self.present(position)
            self.show(position, "")

    # ---------------------------------------------------------------- preview

    def previewFrame(self):
        """The preview window's frame at its ratio: PREVIEW_WIDTH wide."""
        left, bottom = self.PREVIEW_ORIGIN
        return (left, bottom, self.PREVIEW_WIDTH, max(1, int(round(self.PREVIEW_WIDTH / self.previewRatio))))

    def openPreview(self):
        """The preview window: no world of its own, it draws the output
        window's layers through its mirror list, scaled by the output's
        render functions."""
        preview = self.document.createPanel(self.PREVIEW_TITLE, "WINDOW_NORESIZE", {"SHADOWS": 1},
                                            self.rect(*self.previewFrame()), 0)
        if preview is None:
            print("main document: the preview window could not be opened")
            return None
        preview.setAutoRefresh(1)
        preview.setPreCompositingMirrorPanels([self.panel])
        self.panel.setWillRenderFunction("outputWillRender")
        self.panel.setDidRenderFunction("outputDidRender")
        return preview

    def setPreviewRatio(self, ratio):
        """The preview window takes the ratio (width to height, a number
        above 0): it stays PREVIEW_WIDTH wide. Another value is refused
        with one line; False then."""
        import math
        if isinstance(ratio, bool) or not isinstance(ratio, (int, float)) or not math.isfinite(ratio) or ratio <= 0:
            print("main document: the preview ratio must be a number above 0, not %r" % (ratio,))
            return False
        self.previewRatio = float(ratio)
        if self.preview is not None:
            self.preview.setFrame(self.rect(*self.previewFrame()))
        return True

    def mirrorScale(self, attributes):
        """The scale the output's pictures take in the preview while it
        mirrors them; None for any other render of the output."""
        if self.preview is None or not attributes.get("MIRROR"):
            return None
        frame = self.preview.getFrame()
        width, height = frame.width, frame.height
        return min(width / float(self.WIDTH), height / float(self.HEIGHT))

    def mirrorWillRender(self, attributes):
        """Before the preview draws the output's layers: every picture is
        placed as in the output, scaled about the window's centre."""
        scale = self.mirrorScale(attributes)
        if scale is not None:
            for index in range(len(self.contents)):
                self.applyPlace(index, scale)

    def mirrorDidRender(self, attributes):
        """After the preview drew them: the pictures are back in place."""
        if self.mirrorScale(attributes) is not None:
            for index in range(len(self.contents)):
                self.applyPlace(index, 1.0)

    def place(self, index, x=None, y=None, scale=None, localX=None, localY=None):
        """Places the picture of the layer at index: the values given
        replace those kept."""
        kept = self.placed[index]
        for slot, value in enumerate((x, y, scale, localX, localY)):
            if value is not None:
                kept[slot] = float(value)
        self.applyPlace(index, 1.0)

    def applyPlace(self, index, factor):
        x, y, scale, localX, localY = self.placed[index]
        content = self.contents[index]
        content.setPosition(x * factor, y * factor, 0)
        content.setScale(scale * factor, scale * factor, 1)
        content.setLocalPosition(localX, localY, 0)

    # ---------------------------------------------------------------- pictures

    def rect(self, x, y, width, height):
        rect = self.orbisel.Ky3Rect()
        rect.set(x, y, width, height)
        return rect

    def paint(self, canvas, x, y, width, height, colour):
        # Drawing colours are given alpha first.
        canvas.paintRect(self.rect(x, y, width, height), [1.0] + list(colour), "ONE", "ZERO")

    def drawBars(self):
        """The test image without its marker: the colour bars above the
        strip."""
        bars = self.orbisel.Ky3Canvas()
        bars.setSize(self.PICTURE_WIDTH, self.PICTURE_HEIGHT, 0)
        barWidth = self.PICTURE_WIDTH // len(self.BAR_COLOURS)
        for index, colour in enumerate(self.BAR_COLOURS):
            self.paint(bars, index * barWidth, self.STRIP_HEIGHT, barWidth, self.PICTURE_HEIGHT - self.STRIP_HEIGHT,
                       colour)
        self.paint(bars, 0, 0, self.PICTURE_WIDTH, self.STRIP_HEIGHT, self.STRIP_COLOUR)
        return bars

    def centre(self, index, scale):
        """Shows the picture of the layer at index centred on the layer's
        origin at scale."""
        content = self.contents[index]
        self.place(index, scale=scale, localX=-content.width / 2.0, localY=-content.height / 2.0)

    def showTestImage(self, position):
        content = self.contents[position - 1]
        self.picture.setSize(self.PICTURE_WIDTH, self.PICTURE_HEIGHT, 0)
        self.picture.setRenderFiltering("NEAREST", "NEAREST")
        self.picture.copy(self.bars, 0, 0, "ONE", "ZERO", None)
        self.markerX = None
        content.representCanvas(self.picture)
        self.centre(position - 1, self.PICTURE_SCALE)

    def showCaption(self, position):
        content = self.contents[position - 1]
        content.representText()
        content.setTextAttributes({"FONT": self.font, "ANTIALIASING": 1, "ALIGNMENT": "LEFT"})
        self.place(position - 1, scale=1, localX=self.CAPTION_LEFT - self.WIDTH / 2.0,
                   localY=self.CAPTION_BOTTOM - self.HEIGHT / 2.0)
        self.tickCaption(content)

    def tickCaption(self, content):
        import time
        content.setText("%s  %s" % (self.TITLE, time.strftime("%H:%M:%S")))

    def tickTestImage(self, content, seconds):
        """Moves the marker to where it is at seconds: it runs along the
        strip and starts again at its left end."""
        travel = self.PICTURE_WIDTH - self.MARKER_WIDTH
        x = int(seconds * self.MARKER_SPEED) % travel
        if x == self.markerX:
            return
        if self.markerX is not None:
            self.paint(self.picture, self.markerX, self.MARKER_BOTTOM, self.MARKER_WIDTH, self.MARKER_HEIGHT,
                       self.STRIP_COLOUR)
        self.paint(self.picture, x, self.MARKER_BOTTOM, self.MARKER_WIDTH, self.MARKER_HEIGHT, self.MARKER_COLOUR)
        self.markerX = x
        content.representationModified()

    def tick(self, seconds):
        """Every step: the marker moves and the clock goes on, on the layers
        that still show them; a media picture whose size changed (an image
        that finished loading) is fitted again."""
        for index, content in enumerate(self.contents):
            kind = content.type
            if kind == "CANVAS" and self.canvases[index] is None:
                self.tickTestImage(content, seconds)
            elif kind == "CAPTION":
                self.tickCaption(content)
            elif kind.startswith("MEDIA_") and self.fitted[index] != (content.width, content.height):
                self.fit(index)

    # ---------------------------------------------------------------- surfaces

    @staticmethod
    def surfaceOf(blend, opacity, coverage):
        """The blend factors (source, destination), the colour modulation and
        the colour addition that lay a picture of the blend mode at opacity
        over the layers below it. Pictures are opaque, or one colour whose
        coverage is its alpha (coverage true: the caption, white); the factors
        can only weigh a picture's colour by its alpha in the normal and
        added modes."""
        none = (0.0, 0.0, 0.0)
        if blend == "ADD":
            return "SRC_ALPHA", "ONE", (1.0, 1.0, 1.0, opacity), none
        if blend == "MULTIPLY":
            if coverage:
                # destination x (1 - opacity + opacity x source): white
                # leaves the destination as it is, wherever its alpha.
                return "ZERO", "SRC_COLOR", (opacity, opacity, opacity, 1.0), (1.0 - opacity,) * 3
            return "DST_COLOR", "INV_SRC_ALPHA", (opacity, opacity, opacity, opacity), none
        if blend == "SCREEN" and not coverage:
            # opacity x source + destination x (1 - opacity x source)
            return "SRC_ALPHA", "INV_SRC_COLOR", (opacity, opacity, opacity, 1.0), none
        # Normal; white screened over the destination lays white as the
        # normal mode does.
        return "SRC_ALPHA", "INV_SRC_ALPHA", (1.0, 1.0, 1.0, opacity), none

    def show(self, position, keyword):
        """Puts the interface's values of the layer at position (1 the bottom)
        on that layer; position 0 is a change of no layer. The modules are
        told of the change."""
        self.feedback(position, keyword)
        if not 1 <= position <= len(self.layers):
            return
        state = self.interface.layerAt(position)
        content = self.contents[position - 1]
        if state.media != self.mediaPaths[position - 1]:
            self.showMedia(position, state)
        self.showCanvas(position, state)
        self.place(position - 1, x=state.x, y=state.y)
        source, destination, modulation, addition = self.surfaceOf(state.blend, state.opacity,
                                                                   content.type == "CAPTION")
        # The frame stays opaque: the pictures blend its colours only.
        content.setSurfaceBlendFuncSeparate(source, destination, "ZERO", "ONE")
        content.setSurfaceColorModulate(modulation)
        content.setSurfaceColorAdditive(addition)
        if state.visible:
            content.show()
        else:
            content.hide()

    def feedback(self, position, keyword):
        """Tells the modules' KEYWORDEVENT handlers that keyword changed, with
        the value now in effect and the layer counted from 0 at the bottom
        (-1 for a keyword of no layer), through the program's bridge "vxl"
        when the program binds it."""
        bridge = globals().get("vxl")
        if bridge is None or not keyword:
            return
        value = self.interface.getValue(keyword, position, "")
        bridge.keywordFeedback(keyword, value, position - 1 if position >= 1 else -1)

    # ---------------------------------------------------------------- media

    def enterScene(self):
        """The scene is current: the movie layer shows the first media of
        the document's movie set, when it has one."""
        for mediaSet in self.document.getMediaSetList(1) or []:
            if mediaSet.name == self.MOVIE_SET:
                for media in mediaSet.getMediaList():
                    if self.setMedia(self.MOVIE, media.path):
                        return

    def setMedia(self, position, path):
        """The layer at position (0 the focused one) shows the media of the
        file at path, through setValue as the editor's changes go; False when
        it could not and the layer stays as it was."""
        self.interface.setValue("layer_media", path, position, "")
        return self.interface.getValue("layer_media", position, "") == path

    def mediaFor(self, path):
        """A media of the mixer's set for the file at path; None (said in
        one line) when the file is not an image or a movie, or holds no
        picture that can be read."""
        if self.mediaSet is None:
            self.mediaSet = self.document.createMediaSet(self.MEDIA_SET)
            if self.mediaSet is None:
                print("main document: no scene holds media yet; %s is left out" % path)
                return None
        import os
        if not os.path.exists(path):
            print("main document: %s not found; the layer is left as it was" % path)
            return None
        media = self.mediaSet.createMedia(path.rsplit("/", 1)[-1], path)
        if media is None or media.type not in self.MEDIA_KINDS:
            print("main document: %s is not a media; the layer is left as it was" % path)
        elif (media.inspectContent() or {}).get("WIDTH", 0) > 0:
            return media
        # A media file that cannot be read: the reading said why, in one line.
        if media is not None:
            media.release()
        return None

    def showMedia(self, position, state):
        """The layer shows the media of state.media (with no media, what it
        showed at the start); when it cannot, the layer and its value stay
        as they were."""
        index = position - 1
        media = self.mediaFor(state.media) if state.media else None
        if state.media and media is None:
            state.media = self.mediaPaths[index]
            return
        previous = self.media[index]
        self.media[index] = media
        self.mediaPaths[index] = state.media
        self.present(position)
        if previous is not None:
            previous.release()

    def showCanvas(self, position, state):
        """The layer shows the module drawing of state.canvas, fitted like a
        media picture; a drawing sent again shows its changes; with none any
        more the layer shows its media again."""
        index = position - 1
        if state.canvas is None:
            if self.canvases[index] is not None:
                self.canvases[index] = None
                self.present(position)
            return
        content = self.contents[index]
        if state.canvas is not self.canvases[index]:
            self.canvases[index] = state.canvas
            content.representCanvas(state.canvas)
            self.fit(index)
            if self.interface.pixelFiltersOf(state):
                self.interface.applyPixelFilters(state)
        elif state.canvasSends != self.canvasSends[index]:
            content.representationModified()
        self.canvasSends[index] = state.canvasSends

    def present(self, position):
        """The layer shows its media, or what it showed at the start, with
        the pixel filters the modules gave it (a new representation starts
        without filters)."""
        self.represent(position)
        state = self.interface.layerAt(position)
        if self.interface.pixelFiltersOf(state):
            self.interface.applyPixelFilters(state)

    def represent(self, position):
        content = self.contents[position - 1]
        media = self.media[position - 1]
        if media is None:
            if position == self.TEST_IMAGE:
                self.showTestImage(position)
            elif position == self.CAPTION:
                self.showCaption(position)
            else:
                content.representNull()
            return
        content.representMedia(media)
        if media.type == "MOVIE":
            content.setTimeLoop(1)
            content.setTimeRate(1.0)
        self.fit(position - 1)

    def fit(self, index):
        """The media picture of the layer at index fills the window as far
        as it can, centred, keeping its proportions (an image that is still
        loading has no size yet: it is fitted once it has one)."""
        content = self.contents[index]
        width, height = content.width, content.height
        self.fitted[index] = (width, height)
        if width > 0 and height > 0:
            self.centre(index, min(self.WIDTH / width, self.HEIGHT / height))

    # ---------------------------------------------------------------- input

    def applyKey(self, key):
        """A key through the key table: its target goes through setValue for
        the focused layer, as the editor's changes do."""
        target = self.interface.keyTarget(self.interface.getKeyDict().get(key))
        if target is not None:
            keyword, value = target
            self.interface.setValue(keyword, value, 0, "")

    def loadFile(self, path):
        """A dropped file for the focused layer. A file that is not an image
        or a movie leaves the layer as it was."""
        extension = path.rsplit(".", 1)[-1].lower() if "." in path else ""
        import os
        if not os.path.exists(path):
            print("main document: %s not found; the layer is left as it was" % path)
            return False
        if extension not in self.MEDIA_EXTENSIONS:
            print("main document: %s is not a media; the layer is left as it was" % path)
            return False
        return self.setMedia(0, path)
