# Sources of the custom controls, the dialog-unit geometry and the artwork (target_sources on pelloquin_ui).
