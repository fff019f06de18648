// Built-in data files of the context, embedded as they stand in the tree.
// The assembler finds them through the app folder on its include path.

  .section .rodata
  .balign 16
  .global vorsel_command_list
  .global vorsel_command_list_end
vorsel_command_list:
  .incbin "access/commands.json"
vorsel_command_list_end:

  .balign 16
  .global vorsel_default_icon
  .global vorsel_default_icon_end
vorsel_default_icon:
  .incbin "src/context/default-icon.rgba"
vorsel_default_icon_end:

  .balign 16
  .global vorsel_context_menu_script
  .global vorsel_context_menu_script_end
vorsel_context_menu_script:
  .incbin "../../web/init/context-menu.js"
vorsel_context_menu_script_end:

  .section .note.GNU-stack,"",@progbits
