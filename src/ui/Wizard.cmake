# Sources of the application object, the sheet and the pages (target_sources on pelloquin_ui), and the program WizardPelloquin.
