[Monkey's Audio Image Link File]
Image File=demo.ape
Start Block=44100
Finish Block=441000
