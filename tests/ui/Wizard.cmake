# Tests of the application object, the sheet, the pages and the page flow.
