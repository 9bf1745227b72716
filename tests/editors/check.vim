" Vim and Neovim on Tagferry's output, headless, as a user of
" editors/vim/compiler/tagferry.vim would run them.  Run in the tree that
" make_tree.cmake made (source files and build.tag), with
"   TAGFERRY_HOW    cfile:    :cfile build.tag
"                   make:     :make, 'makeprg' printing the compiler's log
"                             through the program
"   TAGFERRY_PLUGIN the folder that holds compiler/tagferry.vim
"   TAGFERRY_TABLE  diagnostics.tsv       TAGFERRY_LOG  bcc32.log
"   TAGFERRY        the program
" In a Vim whose 'encoding' is cp932 (a Japanese Windows Vim) the file names
" stay Shift_JIS, which names no file on this UTF-8 disk: there only the
" ASCII names are opened.  In a Vim whose 'encoding' holds no Japanese
" (latin1 in the C locale) the messages hold the output's Shift_JIS bytes as
" they are, while a Japanese name becomes that of the file on disk, in
" UTF-8, and is opened.  Exits non-zero on any difference.

let s:failures = []

function s:Fail(what) abort
  call add(s:failures, a:what)
endfunction

" The table's text in this Vim's 'encoding', or as Shift_JIS bytes where
" that holds no Japanese.
let s:text_enc = iconv(iconv("\x83\x47", 'cp932', &encoding), &encoding, 'cp932') ==# "\x83\x47"
      \ ? &encoding : 'cp932'
function s:Here(text) abort
  return s:text_enc ==# 'utf-8' ? a:text : iconv(a:text, 'utf-8', s:text_enc)
endfunction

function s:Shown(text) abort
  return s:text_enc ==# 'utf-8' ? a:text : iconv(a:text, s:text_enc, 'utf-8')
endfunction

function s:Table() abort
  let rows = []
  for line in readfile($TAGFERRY_TABLE)
    if line =~# '^#' || line ==# ''
      continue
    endif
    let f = split(line, "\t", 1)
    " A Vim without Japanese finds the UTF-8 name on disk.
    let file = s:text_enc ==# 'cp932' && &encoding !=# 'cp932' ? f[0] : s:Here(f[0])
    call add(rows, {'file': file, 'lnum': str2nr(f[1]), 'type': f[2],
          \ 'nr': str2nr(f[3]), 'text': s:Here(f[4])})
  endfor
  return rows
endfunction

function s:Run() abort
  let rows = s:Table()
  if empty(rows)
    call s:Fail('no diagnostics in ' . $TAGFERRY_TABLE)
    return
  endif
  execute 'set runtimepath+=' . fnameescape($TAGFERRY_PLUGIN)
  compiler tagferry
  if $TAGFERRY_HOW ==# 'make'
    " As the README has it; :make takes a bare | as the end of the command.
    let &makeprg = 'cat ' . shellescape($TAGFERRY_LOG) . ' \| ' . shellescape($TAGFERRY)
    silent make!
  else
    cfile build.tag
  endif

  let list = getqflist()
  if len(list) != len(rows)
    call s:Fail(printf('%d entries in the list, the table has %d: %s', len(list), len(rows), string(list)))
    return
  endif
  for i in range(len(rows))
    let r = rows[i]
    let e = list[i]
    let where = printf('entry %d (%s %d)', i + 1, r.file, r.lnum)
    let got = [bufname(e.bufnr), e.lnum, e.type, e.nr, e.text, e.valid]
    let want = [r.file, r.lnum, r.type, r.nr, r.text, 1]
    if got !=# want
      call s:Fail(printf('%s: got %s, want %s', where, string(got), string(want)))
    endif
    if e.text =~# "\r"
      call s:Fail(where . ': CR in the message')
    endif
    if &encoding ==# 'cp932' && r.file !~# '^[ -~]*$'
      continue
    endif
    " The jump: the file under the tree, at the line, its text read from disk.
    execute 'silent cc ' . (i + 1)
    let at = [expand('%:p'), line('.'), getline('.')]
    let want_at = [getcwd() . '/' . r.file, r.lnum, '// line ' . r.lnum]
    if at !=# want_at
      call s:Fail(printf('%s: :cc %d is at %s, want %s', where, i + 1, string(at), string(want_at)))
    endif
  endfor
endfunction

try
  call s:Run()
catch
  call s:Fail('stopped at ' . v:throwpoint . ': ' . v:exception)
endtry
call writefile(empty(s:failures) ? ['ok'] : map(s:failures, 's:Shown(v:val)'), '/dev/stdout', 'a')
if empty(s:failures)
  qall!
endif
cquit!
