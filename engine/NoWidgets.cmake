# Fails when a source of the engine, or of the libraries below it, includes a header of Qt's
# widgets or GUI, of the window's own code (app/), or of the toolkit's window pieces: the engine
# reports through DownloadHost alone. DIRS: the folders to check, separated by ';'.
foreach(dir IN LISTS DIRS)
  file(GLOB sources ${dir}/*.h ${dir}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} found
         REGEX "#[ \t]*include[ \t]*[<\"](QtWidgets/|QtGui/|Q(Widget|MainWindow|Application|GuiApplication|Label|Action|Menu|MenuBar|TabWidget|TableView|HeaderView|MessageBox|FileDialog|Dialog|ComboBox|LineEdit|PushButton|Layout|GridLayout|BoxLayout|VBoxLayout|HBoxLayout|GroupBox|Screen|Window|Painter|Font|FontMetrics)[>\"]|app/|tablesort/|toolkit/(QtTableAdapter|QtDialogs|Dialogs|ElidingLabel|AbstractAction|FittedBox)\\.h)")
    if(found)
      message(FATAL_ERROR "${source} includes a window header: ${found}")
    endif()
  endforeach()
endforeach()
