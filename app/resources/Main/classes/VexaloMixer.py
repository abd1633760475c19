class VexaloMixer:
    """The mixer of the main document: one titled output window with a stack
    of four 2D layers (the test image at the bottom, the caption, the movie
    and a spare layer). The layers' values live in vexaloscriptinterface;
    every change reaches show(), which puts it on the layers."""

    TITLE = "Vexalo"
    WIDTH = 1024
    HEIGHT = 576
    LAYER_NAMES = ("test image", "caption", "movie", "spare")
    # The colour the test image layer shows (red, green, blue).
    TEST_COLOUR = (0.125, 0.375, 0.75)
    MEDIA_EXTENSIONS = ("avi", "bmp", "divx", "gif", "jpeg", "jpg", "m4v", "mov", "mp4", "mpeg", "mpg", "png",
                        "psd", "tiff")

    def __init__(self, document):
        import orbisel
        import vexaloscriptinterface
        self.interface = vexaloscriptinterface
        self.layers = []
        self.contents = []
        frame = orbisel.Ky3Rect()
        frame.set(64, 64, self.WIDTH, self.HEIGHT)
        self.panel = document.createPanel(self.TITLE, "WINDOW_NORESIZE", {"SHADOWS": 1}, frame, 0)
        if self.panel is None:
            print("main document: the output window could not be opened")
            return
        self.panel.setAutoRefresh(1)
        states = []
        for index, name in enumerate(self.LAYER_NAMES):
            layer = self.panel.createLayer(name, "2D")
            content = self.panel.createWorldObject(name)
            content.linkToLayer(layer)
            self.layers.append(layer)
            self.contents.append(content)
            states.append(vexaloscriptinterface.LayerState(index + 1, name))
        self.layers[0].setAttributes({"CLEAR_COLOR": 1})
        vexaloscriptinterface.setLayerStack(states, self.show)
        self.showTestImage()

    def showTestImage(self):
        # The bottom layer clears the frame: to the test image's colour,
        # dimmed by its opacity, or to black while it is hidden.
        state = self.interface.layerAt(1)
        strength = state.opacity if state.visible else 0.0
        red, green, blue = self.TEST_COLOUR
        self.layers[0].setClearColor(red * strength, green * strength, blue * strength, 1.0)

    def show(self, position, keyword):
        """Puts the interface's values of the layer at position (1 the bottom)
        on that layer; position 0 is a change of no layer."""
        if not 1 <= position <= len(self.layers):
            return
        state = self.interface.layerAt(position)
        content = self.contents[position - 1]
        content.setPosition(state.x, state.y, 0)
        if state.visible:
            content.show()
        else:
            content.hide()
        if position == 1:
            self.showTestImage()

    def applyKey(self, key):
        """A key through the key table: its target goes through setValue for
        the focused layer, as the editor's changes do."""
        target = self.interface.keyTarget(self.interface.getKeyDict().get(key))
        if target is not None:
            keyword, value = target
            self.interface.setValue(keyword, value, 0, "")

    def loadFile(self, path):
        """A dropped file for the focused layer. A file that is not a media
        leaves the layer as it was."""
        extension = path.rsplit(".", 1)[-1].lower() if "." in path else ""
        if extension not in self.MEDIA_EXTENSIONS:
            print("main document: %s is not a media; the layer is left as it was" % path)
            return False
        print("main document: %s cannot be shown yet (no media in the layers); the layer is left as it was" % path)
        return False
