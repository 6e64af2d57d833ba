# Fails when a source of the engine includes a header of Qt's widgets or GUI, or of the window's
# own code: the engine reports through DownloadHost alone.
file(GLOB sources ${DIR}/*.h ${DIR}/*.cpp)
foreach(source IN LISTS sources)
  file(STRINGS ${source} found
       REGEX "#[ \t]*include[ \t]*[<\"](QtWidgets/|QtGui/|Q(Widget|MainWindow|Application|GuiApplication|Label|Action|Menu|MenuBar|TabWidget|TableView|HeaderView|MessageBox|FileDialog|Dialog|ComboBox|LineEdit|PushButton|Layout|GridLayout|BoxLayout|VBoxLayout|HBoxLayout|GroupBox|Screen|Window|Painter|Font|FontMetrics)[>\"]|(Vantrove|ActionManager|QtTableAdapter|QtDialogs|Dialogs|ElidingLabel|TableSorter)\\.h)")
  if(found)
    message(FATAL_ERROR "${source} includes a window header: ${found}")
  endif()
endforeach()
