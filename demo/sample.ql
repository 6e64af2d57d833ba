Vantrove Query List v1.2
object=QEB.Ostrel.Product&keywordQuery=OFSN+%3D+/ostrel/orbit_0412/frame_0001.img+AND+RT+%3D+QEB_ZIP
object=QEB.Brenn.Product&keywordQuery=OFSN+%3D+/brenn/survey/tile_17.jpg+AND+RT+%3D+QEB_JPEG
object=QEB.Sarvik.Product&keywordQuery=OFSN+%3D+/sarvik/slow/mosaic_full.img+AND+RT+%3D+QEB_ZIPN
object=QEB.Kedrin.Product&keywordQuery=OFSN+%3D+/kedrin/missing/frame_9999.img+AND+RT+%3D+RAW
object=QEB.Tavik.Product&keywordQuery=OFSN+%3D+/tavik/labels/frame_0002.lbl+AND+RT+%3D+QEB_LABEL
object=QEB.Pellam.Product&keywordQuery=OFSN+%3D+/pellam/raw/scan_0003.dat+AND+RT+%3D+RAW
