# Every step: an imported media that became ready is shown, the test image's
# marker moves and the caption's clock goes on.
if mixer is not None:
    mixer.tick(time)
# The pointer follows the mouse mode.
if outputs is not None:
    outputs.step()
