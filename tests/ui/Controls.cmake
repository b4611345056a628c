# Tests of the custom controls and the artwork.
